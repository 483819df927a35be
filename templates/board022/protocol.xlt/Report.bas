Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'
'$INCLUDE: 'common/Resistors.bas'
'$INCLUDE: 'common/MeasuringBoard.bas'

Sub EResis(passed As Boolean, fmt As String, channel As Integer)
    PutVerdict ChannelRow(channel), 4, passed, fmt
End Sub

Sub ECurrent(passed As Boolean, fmt As String, point As Integer, channel As Integer)
    PutVerdict ChannelRow(channel), 4 + point, passed, fmt
End Sub

Sub EStream(passed As Boolean, inputNumber As Integer)
    Worksheets(1).Cells(18, 1 + inputNumber).Value = Verdict(passed)
End Sub

' The last call of a report.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = FailedCount(10, 25, 10)
End Sub
