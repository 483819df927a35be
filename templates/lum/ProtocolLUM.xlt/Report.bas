' The entered texts as they are ("не измерялся" when not measured); fmt is the one for numbers.
Sub ECurResFreq(current As String, resistance As String, quartz As String, fmt As String)
    PutText 19, 2, current
    PutText 20, 2, resistance
    PutText 21, 2, quartz
End Sub
