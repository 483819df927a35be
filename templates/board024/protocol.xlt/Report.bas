Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'
'$INCLUDE: 'common/Resistors.bas'
'$INCLUDE: 'common/MeasuringBoard.bas'

' Three resistance points per temperature channel.
Sub EResis(passed As Boolean, fmt As String, point As Integer, channel As Integer)
    PutVerdict ChannelRow(channel), 3 + point, passed, fmt
End Sub

Sub ECurrent(passed As Boolean, fmt As String, point As Integer, channel As Integer)
    PutVerdict ChannelRow(channel), 6 + point, passed, fmt
End Sub

' The last call of a report.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = FailedCount(10, 25, 12)
End Sub
