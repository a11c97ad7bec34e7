# Builds the interface (ui/) into OUT_DIR. Run by the build with
#   cmake -DUI_DIR=<ui> -DOUT_DIR=<folder> [-DRATES_BASE=<address>] -P build_ui.cmake
# RATES_BASE is the exchange-rate service the interface is built to ask.
if(NOT EXISTS ${UI_DIR}/node_modules)
  message(STATUS "Installing the interface's npm packages")
  execute_process(COMMAND npm ci --no-audit --no-fund
                  WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
if(DEFINED RATES_BASE)
  set(ENV{VITE_LUMANTO_RATES_BASE} "${RATES_BASE}")
endif()
execute_process(COMMAND npm run build -- --outDir ${OUT_DIR} --emptyOutDir
                WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the interface build failed (npm run build in ${UI_DIR})")
endif()
if(NOT EXISTS ${OUT_DIR}/index.html)
  message(FATAL_ERROR "the interface build left no index.html in ${OUT_DIR}")
endif()
