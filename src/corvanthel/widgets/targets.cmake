# Widgets every screen shares: the table of symbols and their icons, the parts forms are
# made of, and the frame every sheet is laid out in, and the small busy indicator.
corvanthel_library(corvanthel_widgets
  SOURCES widgets/IconTable.cpp widgets/FormParts.cpp widgets/SheetFrame.cpp
    widgets/EditableRow.cpp widgets/ListRebuild.cpp widgets/PlainToolTip.cpp
    widgets/BusySpinner.cpp widgets/AppIcon.cpp
  PUBLIC_LIBS Qt6::Widgets)
# The application's image at each size, as the resources ":/AppIcon/<size>.png".
set(app_icon_files "")
foreach(size 16 22 24 32 48 64 128 256 512)
  set(file ${CMAKE_SOURCE_DIR}/share/icons/hicolor/${size}x${size}/apps/${CORVANTHEL_APP_ID}.png)
  set_source_files_properties(${file} PROPERTIES QT_RESOURCE_ALIAS ${size}.png)
  list(APPEND app_icon_files ${file})
endforeach()
qt_add_resources(corvanthel_widgets app_icon PREFIX /AppIcon FILES ${app_icon_files})

corvanthel_tests(widgets_tests
  SOURCES widgets/tests/IconTableTests.cpp widgets/tests/EditableRowTests.cpp
    widgets/tests/PlainToolTipTests.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/QtTestApplication.cpp
  LIBS corvanthel_widgets)
