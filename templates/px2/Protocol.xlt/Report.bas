Option VBASupport 1

' Texts stay texts: a serial number "0123" must not turn into a number.
Private Sub PutText(r As Integer, c As Integer, text As String)
    With Worksheets(1).Cells(r, c)
        .NumberFormat = "@"
        .Value = text
    End With
End Sub

Sub EWorkPlace(place As String)
    PutText 2, 2, place
End Sub

Sub EZavodNumber(serial As String)
    PutText 3, 2, serial
End Sub

Sub ESOVersion(version As String)
    PutText 4, 2, version
End Sub

Sub EName(person As String)
    PutText 5, 2, person
End Sub

Sub EDate(day As Date)
    With Worksheets(1).Range("B6")
        .Value = day
        .NumberFormat = "DD.MM.YYYY"
    End With
End Sub

' The last call of a report: the check ran to its end.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = "проведена"
End Sub
