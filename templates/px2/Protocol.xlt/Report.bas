Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'

' The last call of a report: the check ran to its end.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = "проведена"
End Sub
