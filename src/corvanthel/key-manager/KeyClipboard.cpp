#include "corvanthel/key-manager/KeyClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

namespace corvanthel::key_manager {

namespace {

QByteArray digestOf(const QString& text) {
  return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace

void copyPlainText(const QString& text) {
  QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

void copySecretText(const QString& text, std::chrono::milliseconds lifetime) {
  auto* data = new QMimeData;
  data->setText(text);
  data->setData(kPasswordManagerHint, QByteArrayLiteral("secret"));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
  // The application object outlives every window, so the clipboard is cleared even when
  // the sheet that copied is gone by then.
  QTimer::singleShot(lifetime, QCoreApplication::instance(), [digest = digestOf(text)] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (digestOf(clipboard->text(QClipboard::Clipboard)) == digest)
      clipboard->clear(QClipboard::Clipboard);
  });
}

}  // namespace corvanthel::key_manager
