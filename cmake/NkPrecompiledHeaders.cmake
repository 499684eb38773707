# Qt Widgets' and GoogleTest's headers take most of a window or test source's compile. They are
# parsed once per build tree, into one precompiled header per kind of target, which the targets of
# that kind reuse:
#   widgets   the window's library
#   tests     test programs: GoogleTest and Qt Widgets
# The layers below the window go without: their sources are small, and loading a header
# precompiled with Qt Core took them longer than parsing what they include. A window source
# compiles in a third of the time, a test source in four fifths.
# A precompiled header is only used where the compiler flags match those it was made with
# (position-independent code, sanitizers, defines it reads); -Winvalid-pch says when one is not.
#
# nk_precompiled_headers(<target> widgets|tests)

option(NK_PCH "Precompile Qt Widgets' and GoogleTest's headers" ON)

set(_nk_pch_std <algorithm> <array> <atomic> <chrono> <cstdint> <cstring> <functional> <map>
    <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map>
    <vector>)
set(_nk_pch_widgets ${_nk_pch_std} <QAction> <QApplication> <QCheckBox> <QComboBox> <QLabel>
    <QLineEdit> <QObject> <QPushButton> <QString> <QStringList> <QTabWidget> <QTimer> <QWidget>)
set(_nk_pch_tests ${_nk_pch_widgets} <gtest/gtest.h> <gmock/gmock.h>)

if(NK_PCH)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
endif()

# The anchors are made on first use, each of the type its users are, since a header precompiled
# for a library (-fPIC) is refused by a program (-fPIE).
function(_nk_pch_anchor KIND)
  set(_anchor nk_pch_${KIND})
  if(TARGET ${_anchor})
    return()
  endif()
  set(_src ${CMAKE_BINARY_DIR}/pch/${KIND}.cpp)
  if(KIND STREQUAL "tests")
    file(CONFIGURE OUTPUT ${_src} CONTENT "int main() { return 0; }\n")
    add_executable(${_anchor} ${_src})
    target_link_libraries(${_anchor} PRIVATE Qt6::Widgets GTest::gtest GTest::gmock)
    target_compile_options(${_anchor} PRIVATE ${NK_TEST_COMPILE_OPTIONS})
    set_target_properties(${_anchor} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pch)
  else()
    file(CONFIGURE OUTPUT ${_src} CONTENT "// headers precompiled for ${KIND} libraries\n")
    add_library(${_anchor} STATIC ${_src})
    target_link_libraries(${_anchor} PRIVATE Qt6::Widgets)
  endif()
  set_target_properties(${_anchor} PROPERTIES AUTOMOC OFF)
  target_precompile_headers(${_anchor} PRIVATE ${_nk_pch_${KIND}})
endfunction()

function(nk_precompiled_headers TARGET KIND)
  if(NOT NK_PCH)
    return()
  endif()
  _nk_pch_anchor(${KIND})
  # The same libraries give the same defines, without which the header would be refused.
  get_target_property(_libs nk_pch_${KIND} LINK_LIBRARIES)
  target_link_libraries(${TARGET} PRIVATE ${_libs})
  target_precompile_headers(${TARGET} REUSE_FROM nk_pch_${KIND})
endfunction()
