/*
 * Brings the core's global state back to its start by calling the modules' own resets, from the
 * form sets down to the console key claims, and then clearing the page index, the upcalls and the
 * hook table directly.
 */
#include "core/core_reset.h"

#include "core/config_string.h"
#include "core/console_key_claims.h"
#include "core/defaults_images.h"
#include "core/hii_access.h"
#include "core/driver_health.h"
#include "core/dynamic_pages.h"
#include "core/form_browser.h"
#include "core/form_callbacks.h"
#include "core/form_set_intake.h"
#include "core/hooks.h"
#include "core/ifr_expression.h"
#include "core/ifr_question.h"
#include "core/ifr_ranges.h"
#include "core/password_encode.h"
#include "core/question_values.h"
#include "core/setup_data.h"
#include "core/setup_tables.h"
#include "core/text_page_history.h"
#include "core/upcalls.h"
#include "core/variable_cache.h"

VOID ResetCore() {
    // The form sets first: their tables point into the image and the caches below.
    ResetTextApplicationState();
    ResetDynamicPages();
    ResetFormSetIntake();
    ResetFormCallbacks();
    ResetDriverHealth();
    ResetFormBrowser();
    ResetQuestionValues();
    ResetVariableCache();
    ResetDefaultsImages();
    ResetSetupTables();
    ResetSetupData();
    ResetHiiAccess();
    ResetConfigStringState();
    ResetPasswordEncodeState();
    ResetExpressionEvaluator();
    ResetIfrRanges();
    ResetConsoleKeyClaims();
    // The page index, upcalls and hooks go last, so the resets above still run with the ones that
    // were in place.
    gQuestionCurrentPage = 0;
    gCoreUpcalls = {};
    UseHookTable(nullptr);
}
