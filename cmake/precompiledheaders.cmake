# Precompiled Qt headers: each set is made once, by a target of its own that links the
# same Qt modules as the targets that take it. Qt's headers test the QT_*_LIB macros
# those modules define, and GCC passes over a header made under other macros (with
# -Winvalid-pch, not silently). The window's layer parses most of QtWidgets and
# QCustomPlot in every file; the other libraries and suites take none, as their sets of
# modules differ and a set of their own would cost about what it saves.
option(KESTRAME_PRECOMPILE_HEADERS "Precompile the Qt headers that targets share" ON)
if(KESTRAME_PRECOMPILE_HEADERS)
  add_compile_options(-Winvalid-pch) # says so when a target does not take its set
endif()
set(kestrame_window_headers <QAction> <QApplication> <QCheckBox> <QComboBox> <QDialog> <QDir>
  <QDockWidget> <QDoubleSpinBox> <QFileDialog> <QFileInfo> <QLabel> <QLineEdit> <QMainWindow> <QMenu>
  <QMessageBox> <QProgressDialog> <QPushButton> <QSettings> <QSpinBox> <QStatusBar> <QTableView> <QTimer>
  <QUndoStack> <qcustomplot.h>)
# kestrame_pch(<name> LINK <libraries...> HEADERS <headers...>)
function(kestrame_pch name)
  cmake_parse_arguments(P "" "" "LINK;HEADERS" ${ARGN})
  if(NOT KESTRAME_PRECOMPILE_HEADERS)
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch.cpp)
  target_link_libraries(${name} PRIVATE ${P_LINK})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()
# kestrame_use_pch(<name> <targets...>), in the targets' own folder. AUTOMOC's file
# of a target whose .cpp files include their own moc output is empty, and taking the
# set would cost it most of a second.
function(kestrame_use_pch name)
  if(KESTRAME_PRECOMPILE_HEADERS)
    foreach(target ${ARGN})
      target_precompile_headers(${target} REUSE_FROM ${name})
      set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endforeach()
  endif()
endfunction()
# The window library and the programs and benchmarks on it (the window's suites add
# QtTest to theirs, in tests/app).
set(kestrame_window_modules Qt5::Widgets Qt5::PrintSupport Qt5::Svg Qt5::Concurrent Qt5::Network
  QCustomPlot::QCustomPlot)
kestrame_pch(kestrame_pch_window LINK ${kestrame_window_modules} HEADERS ${kestrame_window_headers})
