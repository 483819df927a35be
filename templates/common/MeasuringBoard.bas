' What the 022 and 024 measuring boards' protocols share: one row per channel or pulse input
' below the header in row 9, the channel verdicts with the number format of the report, and the
' clock and pressure-sensor verdicts.

Private Function ChannelRow(channel As Integer) As Integer
    ChannelRow = 9 + channel
End Function

Private Sub PutVerdict(r As Integer, c As Integer, passed As Boolean, fmt As String)
    With Worksheets(1).Cells(r, c)
        .Value = Verdict(passed)
        .NumberFormat = fmt
    End With
End Sub

Sub EImp(passed As Boolean, fmt As String, channel As Integer)
    PutVerdict ChannelRow(channel), 2, passed, fmt
End Sub

Sub EFreq(passed As Boolean, fmt As String, channel As Integer)
    PutVerdict ChannelRow(channel), 3, passed, fmt
End Sub

Sub ETime(passed As Boolean)
    Worksheets(1).Range("B24").Value = Verdict(passed)
End Sub

Sub EPressSen(passed As Boolean)
    Worksheets(1).Range("B25").Value = Verdict(passed)
End Sub
