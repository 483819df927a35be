Option VBASupport 1

' Channel or input 1-6: one row each below the header in row 12.
Private Function ChannelRow(channel As Integer) As Integer
    ChannelRow = 12 + channel
End Function

Private Function Verdict(passed As Boolean) As String
    If passed Then
        Verdict = "годен"
    Else
        Verdict = "не годен"
    End If
End Function

' Texts stay texts: a serial number "0123" or a resistance "500" must not turn into a number.
Private Sub PutText(r As Integer, c As Integer, text As String)
    With Worksheets(1).Cells(r, c)
        .NumberFormat = "@"
        .Value = text
    End With
End Sub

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

' Resistors R9, R10, R22, R23 are numbered 1-4.
Sub EOporRes(resistance As String, index As Integer, inRange As Boolean)
    PutText 21, 1 + index, resistance
    Worksheets(1).Cells(22, 1 + index).Value = Verdict(inRange)
End Sub

Sub ETime(passed As Boolean)
    Worksheets(1).Range("B10").Value = Verdict(passed)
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

' The last call of a report: counts the failed items, so the protocol's reader need not.
Sub EIsTest()
    Dim r As Integer, c As Integer, failed As Integer
    For r = 9 To 22
        For c = 2 To 5
            If CStr(Worksheets(1).Cells(r, c).Value) = "не годен" Then failed = failed + 1
        Next c
    Next r
    Worksheets(1).Range("B7").Value = failed
End Sub
