' The reference resistors R9, R10, R22, R23 of the primary boards, numbered 1-4: the measured
' text in row 21, its verdict in row 22.
Sub EOporRes(resistance As String, index As Integer, inRange As Boolean)
    PutText 21, 1 + index, resistance
    Worksheets(1).Cells(22, 1 + index).Value = Verdict(inRange)
End Sub
