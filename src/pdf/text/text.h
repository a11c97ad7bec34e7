#pragma once
// The PDF text engine: content parsing, font decoding, ToUnicode CMaps, text
// runs, plain-text extraction, text stamping and the spreadsheet layout of
// text runs. Everything here works on a document loaded with qpdf.
#include "pdf/text/cmap.h"
#include "pdf/text/content.h"
#include "pdf/text/encodings.h"
#include "pdf/text/font_decoder.h"
#include "pdf/text/interpreter.h"
#include "pdf/text/plain_text.h"
#include "pdf/text/spreadsheet.h"
#include "pdf/text/stamping.h"
#include "pdf/text/text_runs.h"
