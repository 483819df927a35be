Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'

' Rows of channel n in the flow, temperature and pressure tables (headers in rows 23, 27, 31).
Private Function FlowRow(channel As Integer) As Integer
    FlowRow = 23 + channel
End Function

Private Function TemperatureRow(channel As Integer) As Integer
    TemperatureRow = 27 + channel
End Function

Private Function PressureRow(channel As Integer) As Integer
    PressureRow = 31 + channel
End Function

Private Sub PutNumber(r As Integer, c As Integer, v As Double)
    With Worksheets(1).Cells(r, c)
        .Value = v
        .NumberFormat = "0.000"
    End With
End Sub

Sub EEEPROM(countersPassed As Boolean, archivesPassed As Boolean)
    With Worksheets(1)
        .Range("B9").Value = Verdict(countersPassed)
        .Range("B10").Value = Verdict(archivesPassed)
    End With
End Sub

Sub EContrastButtons(displayPassed As Boolean, currentPassed As Boolean, displayDone As Boolean, _
                     currentDone As Boolean)
    With Worksheets(1)
        .Range("B11").Value = Outcome(displayPassed, displayDone)
        .Range("B12").Value = Outcome(currentPassed, currentDone)
    End With
End Sub

Sub ERS232(passed As Boolean, done As Boolean)
    Worksheets(1).Range("B13").Value = Outcome(passed, done)
End Sub

Sub EModeTime(modePassed As Boolean, clockPassed As Boolean, modeDone As Boolean, timeTested As Boolean)
    With Worksheets(1)
        .Range("B14").Value = Outcome(modePassed, modeDone)
        .Range("B15").Value = Outcome(clockPassed, timeTested)
    End With
End Sub

Sub EImpMode(activePassed As Boolean, passivePassed As Boolean, activeTested As Boolean, _
             passiveTested As Boolean)
    With Worksheets(1)
        .Range("B16").Value = Outcome(activePassed, activeTested)
        .Range("B17").Value = Outcome(passivePassed, passiveTested)
    End With
End Sub

Sub EImp(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(FlowRow(channel), 2).Value = Verdict(passed)
End Sub

Sub EFreq(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(FlowRow(channel), 3).Value = Verdict(passed)
End Sub

Sub EResis(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(TemperatureRow(channel), 2).Value = Verdict(passed)
End Sub

Sub ECurrent(passed As Boolean, point As Integer, channel As Integer)
    Worksheets(1).Cells(PressureRow(channel), 1 + point).Value = Verdict(passed)
End Sub

' The last call of a report.
Sub EIsTest()
    Worksheets(1).Range("B7").Value = FailedCount(9, 33, 7)
End Sub
