Option VBASupport 1

' Texts stay texts: a serial number such as "00123" must not turn into the number 123.
Private Sub PutText(address As String, text As String)
    With Worksheets(1).Range(address)
        .NumberFormat = "@"
        .Value = text
    End With
End Sub

' Channel 1-6, point 1-3: one row each, below the header in row 10.
Private Function PointRow(channel As Integer, point As Integer) As Integer
    PointRow = 10 + (channel - 1) * 3 + point
End Function

Private Sub MarkPoint(channel As Integer, point As Integer)
    With Worksheets(1)
        .Cells(PointRow(channel, point), 1).Value = channel
        .Cells(PointRow(channel, point), 2).Value = point
    End With
End Sub

Sub ETemper(tRef As Double, tDevice As Double, channel As Integer, point As Integer)
    MarkPoint channel, point
    With Worksheets(1)
        .Cells(PointRow(channel, point), 3).Value = tRef
        .Cells(PointRow(channel, point), 4).Value = tDevice
    End With
End Sub

Sub EVolume(vRef As Double, vDevice As Double, impulses As Double, channel As Integer, point As Integer)
    MarkPoint channel, point
    With Worksheets(1)
        .Cells(PointRow(channel, point), 5).Value = vRef
        .Cells(PointRow(channel, point), 6).Value = vDevice
        .Cells(PointRow(channel, point), 7).Value = impulses
    End With
End Sub

Sub EWarm(wRef As Double, wDevice As Double, channel As Integer, point As Integer)
    MarkPoint channel, point
    With Worksheets(1)
        .Cells(PointRow(channel, point), 8).Value = wRef
        .Cells(PointRow(channel, point), 9).Value = wDevice
    End With
End Sub

Sub EDevice(name As String)
    PutText "B2", name
End Sub

Sub EZavodNumber(serial As String)
    PutText "B3", serial
End Sub

Sub EName(person As String)
    PutText "B4", person
End Sub

Sub EDate(day As Date)
    With Worksheets(1).Range("B5")
        .Value = day
        .NumberFormat = "DD.MM.YYYY"
    End With
End Sub

Sub EPoverkaType(kind As String)
    PutText "B6", kind
End Sub

Sub EWorkPlace(place As String)
    PutText "B7", place
End Sub

Sub nor20()
    Worksheets(1).Range("B8").Value = "НОР-20"
End Sub

Sub nor30()
    Worksheets(1).Range("B8").Value = "НОР-30"
End Sub
