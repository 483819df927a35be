Option VBASupport 1

'$INCLUDE: 'common/Protocol.bas'

' Channel 1-3: one row each below the header in row 30; calibration points below row 35.
Private Function ChannelRow(channel As Integer) As Integer
    ChannelRow = 30 + channel
End Function

Private Function PointRow(channel As Integer, point As Integer) As Integer
    PointRow = 35 + (channel - 1) * 3 + point
End Function

Private Function YesNo(flag As Boolean) As String
    If flag Then
        YesNo = "да"
    Else
        YesNo = "нет"
    End If
End Function

Private Sub PutNumber(r As Integer, c As Integer, v As Double, fmt As String)
    With Worksheets(1).Cells(r, c)
        .Value = v
        .NumberFormat = fmt
    End With
End Sub

Sub EIsReady(verdictPassed As Boolean, calibrationPassed As Boolean, calibrated As Boolean)
    With Worksheets(1)
        .Range("B7").Value = Verdict(verdictPassed)
        .Range("B8").Value = Outcome(calibrationPassed, calibrated)
    End With
End Sub

' The entered texts as they are ("не измерялось" when not measured); fmt is the one for numbers.
Sub EResFreq(resistance As String, quartz As String, fmt As String)
    PutText 10, 2, resistance
    PutText 11, 2, quartz
End Sub

Sub ERS232(passed As Boolean, done As Boolean)
    Worksheets(1).Range("B12").Value = Outcome(passed, done)
End Sub

Sub EContrastButtons(contrastPassed As Boolean, keyboardPassed As Boolean, faultyKeys As String, _
                     contrastDone As Boolean, keyboardDone As Boolean)
    With Worksheets(1)
        .Range("B13").Value = Outcome(contrastPassed, contrastDone)
        .Range("B14").Value = Outcome(keyboardPassed, keyboardDone)
    End With
    PutText 15, 2, faultyKeys
End Sub

Sub EModeTime(modePassed As Boolean, clockPassed As Boolean, modeDone As Boolean, timeTested As Boolean)
    With Worksheets(1)
        .Range("B16").Value = Outcome(modePassed, modeDone)
        .Range("B17").Value = Outcome(clockPassed, timeTested)
    End With
End Sub

Sub EEEPROM(parametersPassed As Boolean, archivesPassed As Boolean, parametersTested As Boolean, _
            archivesTested As Boolean)
    With Worksheets(1)
        .Range("B18").Value = Outcome(parametersPassed, parametersTested)
        .Range("B19").Value = Outcome(archivesPassed, archivesTested)
    End With
End Sub

Sub EImpMode(passed As Boolean, tested As Boolean)
    Worksheets(1).Range("B20").Value = Outcome(passed, tested)
End Sub

' Supply currents in the order active input, RS-232, ADC, EEPROM, idle, modem.
Sub ECurrent(active As String, rs232 As String, adc As String, eeprom As String, idle As String, _
             modem As String, activeEntered As Boolean, rs232Entered As Boolean, adcEntered As Boolean, _
             eepromEntered As Boolean, idleEntered As Boolean, modemEntered As Boolean, fmt As String)
    PutText 23, 2, active
    PutText 24, 2, rs232
    PutText 25, 2, adc
    PutText 26, 2, eeprom
    PutText 27, 2, idle
    PutText 28, 2, modem
    With Worksheets(1)
        .Range("C23").Value = YesNo(activeEntered)
        .Range("C24").Value = YesNo(rs232Entered)
        .Range("C25").Value = YesNo(adcEntered)
        .Range("C26").Value = YesNo(eepromEntered)
        .Range("C27").Value = YesNo(idleEntered)
        .Range("C28").Value = YesNo(modemEntered)
    End With
End Sub

Sub EImp(fo As Double, f As Double, dF As Double, fmt As String, channel As Integer)
    PutNumber ChannelRow(channel), 2, fo, fmt
    PutNumber ChannelRow(channel), 3, f, fmt
    PutNumber ChannelRow(channel), 4, dF, fmt
End Sub

Sub EResT(ro As Double, r As Double, dR As Double, fmt As String, channel As Integer)
    PutNumber ChannelRow(channel), 5, ro, fmt
    PutNumber ChannelRow(channel), 6, r, fmt
    PutNumber ChannelRow(channel), 7, dR, fmt
End Sub

Sub ECnlTest(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(ChannelRow(channel), 8).Value = Verdict(passed)
End Sub

Sub ECalT(additive As Double, multiplicative As Double, fmt As String, channel As Integer)
    PutNumber ChannelRow(channel), 9, additive, fmt
    PutNumber ChannelRow(channel), 10, multiplicative, fmt
End Sub

Sub EResCal(reference As Double, device As Double, deviation As Double, fmt As String, channel As Integer, _
            point As Integer)
    Dim r As Integer
    r = PointRow(channel, point)
    With Worksheets(1)
        .Cells(r, 1).Value = channel
        .Cells(r, 2).Value = point
    End With
    PutNumber r, 3, reference, fmt
    PutNumber r, 4, device, fmt
    PutNumber r, 5, deviation, fmt
End Sub

Sub ECnlCal(passed As Boolean, channel As Integer)
    Worksheets(1).Cells(ChannelRow(channel), 11).Value = Verdict(passed)
End Sub
