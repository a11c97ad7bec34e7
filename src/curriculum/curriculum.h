#pragma once
// What the commands may use of the résumé studio.
#include "curriculum/cv_content.h"     // json_text, resolve_cv_accent, cv_sections_in_order
#include "curriculum/cv_document.h"    // CvDocument, its readers and written forms
#include "curriculum/cv_export.h"      // export_cv_json, export_cv_docx, export_cv_pdf
#include "curriculum/cv_store.h"       // CvStore, create/list/get/save/delete
#include "curriculum/docx/cv_docx.h"   // build_cv_docx
