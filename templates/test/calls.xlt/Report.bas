Option VBASupport 1

' Writes any value into a cell.
Sub EPut(v, r As Long, c As Long)
    Worksheets(1).Cells(r, c).Value = v
End Sub

' A number through a typed parameter: an integer sent here must arrive whole.
Sub ENumber(x As Double)
    Worksheets(1).Cells(3, 2).Value = x
End Sub

' A date and a logical value with the types they arrived as.
Sub EKinds(d As Date, b As Boolean, t As String)
    With Worksheets(1)
        .Cells(4, 2).Value = TypeName(d)
        .Cells(5, 2).Value = d
        .Cells(6, 2).Value = TypeName(b)
        .Cells(7, 2).Value = b
        .Cells(8, 2).Value = t
    End With
End Sub

Sub EMark()
    Worksheets(1).Range("B9").Value = "отмечено"
End Sub

Function ESum(a As Double, b As Double) As Double
    ESum = a + b
End Function

Sub EFail(reason As String)
    Err.Raise 1001, "EFail", reason
End Sub
