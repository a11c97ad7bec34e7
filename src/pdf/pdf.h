#pragma once
// What other subsystems and the commands may use of the PDF tools.
#include "pdf/document.h"         // PdfDocument, load_pdf_document, list_pdf_pages, save_pdf_document
#include "pdf/ghostscript.h"      // gs_path_arg, gs_output_file_arg, check_pdf_output
#include "pdf/jobs/pdf_jobs.h"    // start_pdf_job, pdf_tool_task
#include "pdf/office.h"           // convert_office_to_pdf, run_libreoffice_convert
#include "pdf/page_copy.h"        // PageCopier, extract_pages_to_pdf, inherited_attribute
#include "pdf/page_ops.h"         // crop, rotate, reorder, repair
#include "pdf/page_selection.h"   // parse_page_selection
#include "pdf/thumbnails.h"       // pdf_page_thumbnails
#include "pdf/tools/merge.h"      // merge_pdfs
#include "pdf/tools/ocr_image.h"  // ocr_image_task, parse_ocr_image_request
#include "pdf/tools/request.h"    // RunPdfToolRequest, parse_pdf_tool_request
