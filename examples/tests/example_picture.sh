# SPDX-License-Identifier: MIT
# example_picture.sh - sourced: example_picture writes to standard output a MAG
# picture made here byte by byte: 8 x 2 pixels at 16 colours, the second line's left unit
# copied from the line above (flag 4), its right unit new; entry i of the
# palette is red i * 16, green 240 - i * 16, blue i, and the lines are the
# indexes 0 1 2 3 4 5 6 7 and 0 1 2 3 15 14 13 12.
bytes() { local b; for b; do printf "\\x$b"; done; }

example_picture() {
    printf 'MAKI02  '
    printf 'TEST'                          # machine name
    printf '%-18s' 'example'               # user name
    printf 'two lines'; bytes 1a          # comment
    bytes 00 00 00 00                     # header start, machine code and flags, mode
    bytes 00 00 00 00 07 00 01 00         # x start 0, y start 0, x end 7, y end 1
    bytes 50 00 00 00  51 00 00 00  01 00 00 00   # flag A at 80, flag B at 81, 1 byte
    bytes 52 00 00 00  06 00 00 00        # pixel data at 82, 6 bytes
    for i in 0 1 2 3 4 5 6 7 8 9 a b c d e f; do
        bytes "$(printf '%x' $((0xf0 - 0x$i * 16)))" "${i}0" "0$i"   # green, red, blue
    done
    bytes 40                              # flag A: line 0 as above, line 1 changed
    bytes 40                              # flag B: line 1's flag byte 0x40
    bytes 01 23 45 67  fe dc              # pixel data: line 0, line 1's right unit
}
