Option VBASupport 1

' Texts stay texts: a serial number such as "00123" must not turn into the number 123.
Private Sub PutText(address As String, text As String)
    With Worksheets(1).Range(address)
        .NumberFormat = "@"
        .Value = text
    End With
End Sub

' Calibration rows 12-17 (one per channel); measurement rows from 20 (channel 1-6, point 1-3).
Private Function CalRow(channel As Integer) As Integer
    CalRow = 11 + channel
End Function

Private Function PointRow(channel As Integer, point As Integer) As Integer
    PointRow = 19 + (channel - 1) * 3 + point
End Function

Private Sub PutNumber(r As Integer, c As Integer, v As Double, fmt As String)
    With Worksheets(1).Cells(r, c)
        .Value = v
        .NumberFormat = fmt
    End With
End Sub

' The quadratic correction column is shown only for calculators that have one.
Sub EShowQuad()
    Worksheets(1).Range("D11").Value = "Квадратичная поправка"
End Sub

Sub ECal(additive As Double, multiplicative As Double, fmt As String, channel As Integer)
    Worksheets(1).Cells(CalRow(channel), 1).Value = channel
    PutNumber CalRow(channel), 2, additive, fmt
    PutNumber CalRow(channel), 3, multiplicative, fmt
End Sub

Sub ECal2(quadratic As Double, fmt As String, channel As Integer)
    PutNumber CalRow(channel), 4, quadratic, fmt
End Sub

Sub EIoPoPiDP(io As Double, po As Double, p1 As Double, p2 As Double, p3 As Double, mean As Double, _
              errorPercent As Double, fmt As String, channel As Integer, point As Integer)
    Dim r As Integer
    r = PointRow(channel, point)
    With Worksheets(1)
        .Cells(r, 1).Value = channel
        .Cells(r, 2).Value = point
    End With
    PutNumber r, 3, io, fmt
    PutNumber r, 4, po, fmt
    PutNumber r, 5, p1, fmt
    PutNumber r, 6, p2, fmt
    PutNumber r, 7, p3, fmt
    PutNumber r, 8, mean, fmt
    PutNumber r, 9, errorPercent, fmt
End Sub

Sub ECnlTest(verdict As String, channel As Integer)
    Worksheets(1).Cells(CalRow(channel), 6).Value = verdict
End Sub

Sub EPMinMax(pressureMax As String, currentMin As String, currentMax As String)
    With Worksheets(1)
        .Range("B8").Value = "0 - " & pressureMax
        .Range("C8").Value = currentMin & " - " & currentMax
    End With
End Sub

Sub EIsReady(ready As Boolean)
    If ready Then
        Worksheets(1).Range("B9").Value = "годен"
    Else
        Worksheets(1).Range("B9").Value = "не годен"
    End If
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

' The 010м calculator has no quadratic correction: its column goes.
Sub EDelete()
    Worksheets(1).Range("D11:D17").ClearContents
End Sub
