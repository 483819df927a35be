Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'
'$INCLUDE: 'common/Resistors.bas'

' Channel or input 1-6: one row each below the header in row 12.
Private Function ChannelRow(channel As Integer) As Integer
    ChannelRow = 12 + channel
End Function

Sub EFreq(passed As Boolean)
    Worksheets(1).Range("B9").Value = Verdict(passed)
End Sub

Sub EImp(passed As Boolean, inputNumber As Integer)
    Worksheets(1).Cells(ChannelRow(inputNumber), 2).Value = Verdict(passed)
End Sub

' All three temperature points of the channel.
Sub EResis(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(ChannelRow(channel), 3).Value = Verdict(passed)
End Sub

Sub EDIO(passed As Boolean, inputNumber As Integer)
    Worksheets(1).Cells(ChannelRow(inputNumber), 4).Value = Verdict(passed)
End Sub

Sub EIsCalib(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(ChannelRow(channel), 5).Value = Verdict(passed)
End Sub

Sub ETime(passed As Boolean)
    Worksheets(1).Range("B10").Value = Verdict(passed)
End Sub

' The last call of a report.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = FailedCount(9, 22, 5)
End Sub
