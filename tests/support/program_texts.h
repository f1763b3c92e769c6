// SPDX-License-Identifier: MIT
// program_texts.h - the banner and usage texts of the three original
// programs as their tests expect them on standard output: Shift-JIS bytes
// written out by hand (not converted by the code under test).  The banner's
// second line names the host the programs were built for.
#ifndef PROGRAM_TEXTS_H
#define PROGRAM_TEXTS_H

#include <string>

#include "host.h"

inline const std::string QUORALEN_BANNER =
    "\nQuoralen version 1.1 / rel.4"
    "\n" + std::string(host_edition()) +
    " edition: a layer over a background, frame by frame under a mask\n";

inline const std::string QUORALEN_USAGE =
    "\nusage : quoralen.exe [back.mag] [layer.mag] ([datafile.da2])"
    "\n      :               "
    "\x94\x77\x8c\x69\x89\xe6\x91\x9c\x81\x40"      // background picture, full-width space
    " "
    "\x8f\x64\x82\xcb\x82\xe9\x89\xe6\x91\x9c"      // picture laid over it
    "  "
    "\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc"  // data file name
    "\n      :"
    "\n      : "
    "\x83\x66\x81\x5b\x83\x5e\x83\x74\x83\x40\x83\x43\x83\x8b\x96\xbc"
    "\x82\xcc\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x82\xcd\x81\x41"
    "quoralen.da2"
    "\x82\xc5\x82\xb7\x81\x44"
    "\n      : version 0.1"
    "\x81\x60"
    "0.3"
    "\x82\xc6\x82\xcd\x81\x41\x94\xf1\x8c\xdd\x8a\xb7\x82\xc5\x82\xb7\x81\x44"
    "\n";

inline const std::string PICTIDY_BANNER =
    "\nUtility for Quoralen version 1.1 / rel.3"
    "\n" + std::string(host_edition()) +
    " edition: a MAG picture re-encoded by this library's writer\n\n";

inline const std::string PICTIDY_USAGE =
    "\nusage : pictidy.exe [file.mag]\n"
    "\n\x82\xb1\x82\xcc\x83\x76\x83\x8d\x83\x4f\x83\x89\x83\x80\x82\xcd\x83\x65\x83\x58"
    "\x83\x67\x83\x6f\x81\x5b\x83\x57\x83\x87\x83\x93\x82\xc5\x82\xb7\x81\x44"
    "\n\x8f\x5d\x82\xc1\x82\xc4\x81\x41\x95\x4b\x82\xb8\x82\xb5\x82\xe0\x8a\xfa\x91\xd2"
    "\x82\xb5\x82\xbd\x8c\x8b\x89\xca\x82\xaa\x93\xbe\x82\xe7\x82\xea\x82\xe9\x82\xc6"
    "\x82\xcd\x8c\xc0\x82\xe8\x82\xdc\x82\xb9\x82\xf1\x81\x44"
    "\n\x82\xb2\x97\xb9\x8f\xb3\x89\xba\x82\xb3\x82\xa2\x81\x44\n";

inline const std::string MASKUP_BANNER =
    "\nDatafile converter for Quoralen version 1.0 / rel.1"
    "\n" + std::string(host_edition()) +
    " edition: one-byte masks (.dat) to one-bit masks (.da2)\n";

// The last line in Shift-JIS: "ver0.1～0.3のDatafileをver1.0以降用に変換します．".
inline const std::string MASKUP_USAGE =
    "\nusage : maskup.exe [old data_file] ([new data_file])"
    "\n      :  *.dat -> *.da2"
    "\n      :  ver0.1\x81\x60" "0.3\x82\xCC" "Datafile\x82\xF0" "ver1.0"
    "\x88\xC8\x8D\x7E\x97\x70\x82\xC9\x95\xCF\x8A\xB7\x82\xB5\x82\xDC\x82\xB7\x81\x44\n";

#endif
