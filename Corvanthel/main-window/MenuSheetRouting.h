#pragma once
// The main window's requests for the sheets that the window's menus already open (export,
// import, the vault editor, the Security pane): each request is handed to the menus'
// presenter, so one sheet of each kind exists whichever way it was asked for; and what those
// sheets write to the vault (an import, a vault edit) is read back into the window's lists.

namespace shell {
class SheetPresenter;
}

namespace mainwindow {

class MainWindowModel;

// Watches the model for as long as both live.
void routeSheetsToPresenter(MainWindowModel& model, shell::SheetPresenter& presenter);

}  // namespace mainwindow
