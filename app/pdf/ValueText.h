#pragma once

// Texts of values as the report tables and pages show them (byte sizes,
// durations, masked addresses), cutting texts to a width, and counting the
// pages of a document. Two families side by side: CBasicString for the
// tables, std::string for the application-risk pages; their formats differ
// as noted. Pure functions; the width operations measure with the page's
// current font and size, which the caller sets first. IsIpAddress lives with
// the report rows (report/IpAddress.h).

#include "mp2string/mp2string.h"

#include <hpdf.h>

#include <cstdint>
#include <locale>
#include <string>

// The number of pages below a page-tree node (HPDF_Doc_GetCurrentPages gives
// the root): 0 for a document without pages.
int CountPages(HPDF_Pages node);
// The number of pages of a document, from libharu's own page list: no walk
// of the page tree, so asking once per section or page stays cheap.
int DocumentPageCount(HPDF_Doc document);

// "%4.1f TB/GB/MB/KB" in steps of 1024, or "%lld B" below 1024. A negative
// count has the high bits set and is shown in TB.
void FormatByteSize(CBasicString& out, int64_t bytes);
// The same units with at most four significant digits and no trailing zeros:
// 1536 -> "1.5 KB", 1048575 -> "1024 KB", 500 -> "500 B".
void FormatByteSizeText(std::string& out, int64_t bytes);
// "hh:mm:ss" up to 72 hours, else "ddd hhh mm m" ("03d 01h 00 m").
void FormatDuration(CBasicString& out, uint64_t seconds);

// Cuts a UTF-8 text that is wider than `width` to the longest leading part
// that, followed by "...", is narrower than it (blanks before the dots
// dropped); when not even one character and the dots fit, to the longest
// part narrower than the width, without dots. Cuts only between characters,
// so the result always fits the width.
void ShortenToWidth(std::string& text, HPDF_Page page, float width);
void ShortenToWidth(CBasicString& text, HPDF_Page page, float width);
// The same with the cut placed by FitTextToWidth (at a line-break opportunity
// when one lies before it).
void ShortenTextToWidth(std::string& text, HPDF_Page page, float width, const std::locale& locale);

// Replaces what follows the last '.' (else the last ':') of the first 99
// bytes by "x": "10.1.2.3" -> "10.1.2.x", "fe80::1:2" -> "fe80::1:x". A text
// with neither is left unchanged.
void MaskAddressTail(CBasicString& text);
