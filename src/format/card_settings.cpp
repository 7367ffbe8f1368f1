/*
 * Copies the production settings into a CardSettings, field by field. Serials stays null, and
 * WriteCardInformation fails until the caller sets it; SerialGiven stays empty, which just means
 * nobody is told.
 */
#include "format/card_settings.h"

#include "config/production_settings.h"

namespace velmira {

CardSettings MakeCardSettings(const ProductionSettings& s)
{
    CardSettings c;
    c.Vid = s.VID;
    c.Pid = s.PID;
    c.VendorName = s.VendorName.str();
    c.ProductName = s.ProductName.str();
    c.EnableSN = s.EnableSN;
    c.HidEnable = s.HID_Enable;
    c.SNFormat = s.SNFormat;
    c.SNLength = s.SNLength;
    c.FixedSN = s.FixedSN.str();
    c.SNPrefix = s.SNPrefix.str();
    c.LedFlag = s.LedFlag;
    c.LedBlink = s.LedBlink;
    c.DoubleCheckISP = s.DoubleCheckISP;
    c.FirmwareCodeFile = s.FirmwareCodeFile.str();
    return c;
}

} // namespace velmira
