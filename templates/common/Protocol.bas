' What every check protocol (all kinds but poverka) shares: the verdict texts, texts kept as
' texts, the count of failed items and the header rows 2-6.

Private Function Verdict(passed As Boolean) As String
    If passed Then
        Verdict = "годен"
    Else
        Verdict = "не годен"
    End If
End Function

' A step the operator skipped has no verdict.
Private Function Outcome(passed As Boolean, done As Boolean) As String
    If done Then
        Outcome = Verdict(passed)
    Else
        Outcome = "не проверялось"
    End If
End Function

' Texts stay texts: a serial number "0123", a resistance "500" or a current "12.5" as entered
' must not turn into a number.
Private Sub PutText(r As Integer, c As Integer, text As String)
    With Worksheets(1).Cells(r, c)
        .NumberFormat = "@"
        .Value = text
    End With
End Sub

' The failed items in rows firstRow-lastRow, columns 2-lastColumn: a kind's closing "EIsTest"
' writes them into row 7, so the protocol's reader need not count.
Private Function FailedCount(firstRow As Integer, lastRow As Integer, lastColumn As Integer) As Integer
    Dim r As Integer, c As Integer, failed As Integer
    For r = firstRow To lastRow
        For c = 2 To lastColumn
            If CStr(Worksheets(1).Cells(r, c).Value) = "не годен" Then failed = failed + 1
        Next c
    Next r
    FailedCount = failed
End Function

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
