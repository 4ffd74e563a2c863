#pragma once
// The main window's requests for the sheets that the window's menus already open (export,
// import, the vault editor, the Security pane): each request is handed to the menus'
// presenter, so one sheet of each kind exists whichever way it was asked for; and what those
// sheets write to the vault (an import, a vault edit) is read back into the window's lists.

namespace corvanthel::settings {
class SheetPresenter;
}

namespace corvanthel::main_window {

class MainWindowModel;

// Watches the model for as long as both live.
void routeSheetsToPresenter(MainWindowModel& model,
                            corvanthel::settings::SheetPresenter& presenter);

}  // namespace corvanthel::main_window
