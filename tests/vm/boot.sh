#!/bin/sh
# The machine itself: the USB device controllers and the gadget framework are there.
. ./lib.sh
[ "$(ls /sys/class/udc | wc -l)" -ge 4 ] || fail "fewer than 4 USB device controllers: $(ls /sys/class/udc)"
[ -d /sys/kernel/config/usb_gadget ] || fail "no configfs gadget folder"
echo ok
