' The entered text as it is ("не измерялся" when not measured); fmt is the one for numbers.
Sub ECur(current As String, fmt As String)
    PutText 19, 2, current
End Sub

' Relative deviation of the flow rate from its reference, in %.
Sub EdQ(deviation As Double, channel As Integer)
    PutNumber FlowRow(channel), 4, deviation
End Sub

' Reference temperatures of the calibration points 30, 70 and 130 °C.
Sub ETo(t30 As Double, t70 As Double, t130 As Double, channel As Integer)
    PutNumber TemperatureRow(channel), 3, t30
    PutNumber TemperatureRow(channel), 4, t70
    PutNumber TemperatureRow(channel), 5, t130
End Sub

' The device's differences from those reference temperatures.
Sub EdT(d30 As Double, d70 As Double, d130 As Double, channel As Integer)
    PutNumber TemperatureRow(channel), 6, d30
    PutNumber TemperatureRow(channel), 7, d70
    PutNumber TemperatureRow(channel), 8, d130
End Sub

' Errors of the pressure calibration points at 25, 50 and 90 % of the range.
Sub EdP(e25 As Double, e50 As Double, e90 As Double, channel As Integer)
    PutNumber PressureRow(channel), 8, e25
    PutNumber PressureRow(channel), 9, e50
    PutNumber PressureRow(channel), 10, e90
End Sub
