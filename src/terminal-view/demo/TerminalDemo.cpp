// Runs the user's shell (or a given command) in a pseudo-terminal inside the terminal
// view, for trying the view by hand and for timing it.
//
//   terminal-demo [--size COLSxROWS] [--font FAMILY] [--font-size PX] [--text-file PATH]
//                 [-e program args...]
//
// With --text-file the screen's text is written to PATH a few times a second, for scripts
// that compare what the terminal shows.

#include <QApplication>
#include <QFontDatabase>
#include <QMainWindow>
#include <QSaveFile>
#include <QTimer>
#include <QScreen>

#include <cstdio>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "terminal-view/TerminalView.h"
#include "terminal-view/demo/PtyProcess.h"

namespace {

struct Options {
  int columns = 80;
  int rows = 24;
  int fontPixels = 14;
  QString fontFamily;  // empty: the system's fixed-pitch font
  QString textFile;    // empty: the screen's text is not written out
  QStringList program;
};

// $SHELL, else the passwd entry's shell, else /bin/sh, started as a login shell.
QStringList loginShell() {
  QString shell = QString::fromLocal8Bit(qgetenv("SHELL"));
  if (shell.isEmpty()) {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_shell && *pw->pw_shell) {
      shell = QString::fromLocal8Bit(pw->pw_shell);
    }
  }
  if (shell.isEmpty()) {
    shell = QStringLiteral("/bin/sh");
  }
  return {shell, QStringLiteral("-l")};
}

bool parse(const QStringList& args, Options& o) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--size") && i + 1 < args.size()) {
      const QStringList parts = args[++i].split(QLatin1Char('x'));
      if (parts.size() != 2) return false;
      o.columns = parts[0].toInt();
      o.rows = parts[1].toInt();
      if (o.columns < 1 || o.rows < 1) return false;
    } else if (a == QLatin1String("--font-size") && i + 1 < args.size()) {
      o.fontPixels = args[++i].toInt();
      if (o.fontPixels < 4) return false;
    } else if (a == QLatin1String("--text-file") && i + 1 < args.size()) {
      o.textFile = args[++i];
    } else if (a == QLatin1String("--font") && i + 1 < args.size()) {
      o.fontFamily = args[++i];
    } else if (a == QLatin1String("-e") && i + 1 < args.size()) {
      o.program = args.mid(i + 1);
      return true;
    } else {
      return false;
    }
  }
  return true;
}

// The screen's rows as text, one line each, replacing the file at once.
void writeScreenText(const ::corvanthel::terminal_view::TerminalCore& core, const QString& path) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    return;
  }
  for (int row = 0; row < core.rows(); ++row) {
    file.write(QByteArray::fromStdString(core.screenText(row)));
    file.write("\n");
  }
  file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Options options;
  if (!parse(app.arguments(), options)) {
    std::fprintf(stderr,
                 "usage: terminal-demo [--size COLSxROWS] [--font FAMILY] [--font-size PX] "
                 "[--text-file PATH] [-e program args...]\n");
    return 2;
  }
  if (options.program.isEmpty()) {
    options.program = loginShell();
  }

  QMainWindow window;
  auto* view = new ::corvanthel::terminal_view::TerminalView;
  QFont font = options.fontFamily.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont)
                                            : QFont(options.fontFamily);
  font.setPixelSize(options.fontPixels);
  view->setFont(font);
  window.setCentralWidget(view);
  window.setWindowTitle(QStringLiteral("Terminal"));
  window.resize(view->sizeForGrid(options.columns, options.rows));

  terminaldemo::PtyProcess pty(options.program, options.columns, options.rows);
  QObject::connect(&pty, &terminaldemo::PtyProcess::output, view,
                   [view](const std::string& bytes) { view->feed(bytes); });
  QObject::connect(view, &::corvanthel::terminal_view::TerminalView::bytesTyped, &pty,
                   &terminaldemo::PtyProcess::write);
  QObject::connect(view, &::corvanthel::terminal_view::TerminalView::replyBytes, &pty,
                   &terminaldemo::PtyProcess::write);
  QObject::connect(view, &::corvanthel::terminal_view::TerminalView::sizeChanged, &pty,
                   &terminaldemo::PtyProcess::setWindowSize);
  QObject::connect(&pty, &terminaldemo::PtyProcess::finished, &app, [](int status) { QApplication::exit(status); });
  if (!pty.start()) {
    std::fprintf(stderr, "terminal-demo: could not start a pseudo-terminal\n");
    return 1;
  }
  QTimer textTimer;
  if (!options.textFile.isEmpty()) {
    QObject::connect(&textTimer, &QTimer::timeout, view, [view, path = options.textFile] {
      writeScreenText(view->core(), path);
    });
    textTimer.start(200);
  }
  window.show();
  view->setFocus();
  return app.exec();
}
