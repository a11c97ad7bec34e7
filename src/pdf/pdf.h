#pragma once
// What other subsystems may use of the PDF tools.
#include "pdf/document.h"         // PdfDocument, load_pdf_document, list_pdf_pages, save_pdf_document
#include "pdf/external.h"         // resolve_ghostscript, ToolContext
#include "pdf/ghostscript.h"      // gs_path_arg, gs_output_file_arg, check_pdf_output
#include "pdf/office.h"           // convert_office_to_pdf, run_libreoffice_convert
#include "pdf/page_copy.h"        // PageCopier, extract_pages_to_pdf, inherited_attribute
#include "pdf/page_ops.h"         // crop, rotate, reorder, repair
#include "pdf/page_selection.h"   // parse_page_selection
#include "pdf/paths.h"            // normalize_path, validate_pdf_path, ensure_parent_dir
#include "pdf/tools/merge.h"      // merge_pdfs
#include "pdf/tools/ocr_image.h"  // ocr_image_task
