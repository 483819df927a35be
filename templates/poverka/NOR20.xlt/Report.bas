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

' The verdict of channel 1-6, below its header in row 30.
Private Function VerdictRow(channel As Integer) As Integer
    VerdictRow = 30 + channel
End Function

' Columns of a point's row: each quantity's reference, the device's value, then its error.
Private Const ColTRef = 3
Private Const ColT = 4
Private Const ColTError = 5
Private Const ColVRef = 6
Private Const ColV = 7
Private Const ColImpulses = 8
Private Const ColVError = 9
Private Const ColWRef = 10
Private Const ColW = 11
Private Const ColWError = 12

' Admissible errors in %: an error of exactly the limit passes.
Private Const TLimit = 0.3
Private Const VLimit = 0.2
Private Const WLimit = 0.5

Private Sub MarkPoint(channel As Integer, point As Integer)
    With Worksheets(1)
        .Cells(PointRow(channel, point), 1).Value = channel
        .Cells(PointRow(channel, point), 2).Value = point
    End With
End Sub

' One quantity of a point: its reference, the device's value and the relative error in %, then
' the channel's verdict anew. Without a reference the error cannot be told and stays empty.
Private Sub PutMeasurement(channel As Integer, point As Integer, colRef As Integer, colValue As Integer, _
                           colError As Integer, reference As Double, value As Double)
    Dim r As Integer
    r = PointRow(channel, point)
    MarkPoint channel, point
    With Worksheets(1)
        .Cells(r, colRef).Value = reference
        .Cells(r, colValue).Value = value
        If reference <> 0 Then
            .Cells(r, colError).Value = (value / reference - 1) * 100
            .Cells(r, colError).NumberFormat = "0.00"
        Else
            .Cells(r, colError).ClearContents
        End If
    End With
    UpdateVerdict channel
End Sub

' "не годен" once any error of the channel's points is beyond its limit; "годен" when all nine
' errors are in and within their limits; until then the channel was not verified in full.
Private Sub UpdateVerdict(channel As Integer)
    Dim point As Integer, r As Integer, complete As Boolean, fit As Boolean
    complete = True
    fit = True
    With Worksheets(1)
        For point = 1 To 3
            r = PointRow(channel, point)
            CheckError .Cells(r, ColTError), TLimit, complete, fit
            CheckError .Cells(r, ColVError), VLimit, complete, fit
            CheckError .Cells(r, ColWError), WLimit, complete, fit
        Next point
        If Not fit Then
            .Cells(VerdictRow(channel), 2).Value = "не годен"
        ElseIf complete Then
            .Cells(VerdictRow(channel), 2).Value = "годен"
        Else
            .Cells(VerdictRow(channel), 2).Value = "не проверялся"
        End If
    End With
End Sub

Private Sub CheckError(cell As Object, limit As Double, complete As Boolean, fit As Boolean)
    If IsEmpty(cell.Value) Then
        complete = False
    ElseIf Abs(cell.Value) > limit Then
        fit = False
    End If
End Sub

Sub ETemper(tRef As Double, tDevice As Double, channel As Integer, point As Integer)
    PutMeasurement channel, point, ColTRef, ColT, ColTError, tRef, tDevice
End Sub

Sub EVolume(vRef As Double, vDevice As Double, impulses As Double, channel As Integer, point As Integer)
    Worksheets(1).Cells(PointRow(channel, point), ColImpulses).Value = impulses
    PutMeasurement channel, point, ColVRef, ColV, ColVError, vRef, vDevice
End Sub

Sub EWarm(wRef As Double, wDevice As Double, channel As Integer, point As Integer)
    PutMeasurement channel, point, ColWRef, ColW, ColWError, wRef, wDevice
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
