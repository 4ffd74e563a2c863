/*
 * Keeps the pages of the content area in one stack, which shows a single page at a time: terminal
 * views, pane views, a file tab view, the empty state, a blank page and a plain title. The setters
 * put pages in, and showContent picks the one on top, so a view has to be set before it can be
 * chosen. Terminal views are only borrowed: they are handed back without a parent when their layer
 * goes or the area is destroyed. Hidden terminals are kept at the area's size, both when layers
 * change and when the area is resized.
 */
#include "corvanthel/tabs/ContentAreaView.h"

#include <QCoreApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::tabs {

namespace {

QString paneTitle(PaneContent content) {
  switch (content) {
    case PaneContent::keys:
      return QObject::tr("Keys");
    case PaneContent::knownHosts:
      return QObject::tr("Known hosts");
    case PaneContent::forwarding:
      return QObject::tr("Port forwarding");
    case PaneContent::fileTab:
      return QObject::tr("SFTP");
    case PaneContent::editor:
      return QObject::tr("Editor");
    // The terminals and the empty state have no title; showContent deals with them before it asks
    // for one.
    default:
      return {};
  }
}

void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  // A plain child widget does not paint its Window colour unless this is on.
  widget->setAutoFillBackground(true);
}

}  // namespace

EmptyStateView::EmptyStateView(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addStretch(1);
  symbol_ = new QLabel(this);
  symbol_->setAlignment(Qt::AlignCenter);
  // The sentence for no vaults stands until setNoVaults is first called.
  sentence_ = corvanthel::shell::styledLabel(emptyStateText(true),
                                             corvanthel::shell::TextStyle::callout, this);
  sentence_->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol_);
  column->addWidget(sentence_);
  column->addStretch(1);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &EmptyStateView::applyTheme);
  // The signal reports later changes only, so the first colours are set here.
  applyTheme();
}

void EmptyStateView::setNoVaults(bool noVaults) { sentence_->setText(emptyStateText(noVaults)); }

void EmptyStateView::applyTheme() {
  const corvanthel::shell::Palette& p = theme_.palette();
  fillBackground(this, p.terminalBackground);
  // The colour and the pixel ratio are fixed in the pixmap, so it is drawn anew for each theme.
  symbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"terminal", p.textFaint, 40, devicePixelRatioF()));
  corvanthel::shell::setTextColor(sentence_, p.textMuted);
}

ContentAreaView::ContentAreaView(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);
  blank_ = new QWidget(stack_);
  empty_ = new EmptyStateView(theme_, stack_);
  pane_ = corvanthel::shell::styledLabel(QString(), corvanthel::shell::TextStyle::title3, stack_);
  pane_->setAlignment(Qt::AlignCenter);
  stack_->addWidget(blank_);
  stack_->addWidget(empty_);
  stack_->addWidget(pane_);
  stack_->setCurrentWidget(empty_);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &ContentAreaView::applyTheme);
  applyTheme();
}

// This must happen before the base class deletes its children, or the terminal views would be
// deleted with the stack.
ContentAreaView::~ContentAreaView() {
  for (Layer& layer : layers_) release(layer);
}

void ContentAreaView::release(Layer& layer) {
  if (!layer.view) return;
  // removeWidget leaves the view a child of the stack; clearing the parent below is what really
  // lets it go.
  stack_->removeWidget(layer.view);
  layer.view->hide();
  layer.view->setParent(nullptr);
}

// Brings the stack in line with the given list while leaving unchanged layers in place, so a
// terminal on show is not disturbed. From a and b to b and c: a is released, b is not touched and
// c is added.
void ContentAreaView::setTerminalLayers(const std::vector<TerminalLayer>& layers) {
  std::vector<Layer> kept;
  for (Layer& layer : layers_) {
    const bool stays = std::any_of(layers.begin(), layers.end(), [&](const TerminalLayer& l) {
      // Both id and view must match: a tab that comes with a new view has its old one released
      // here and the new one added below.
      return l.id == layer.id && l.view == layer.view;
    });
    if (stays && layer.view) {
      kept.push_back(layer);
    } else {
      release(layer);
    }
  }
  for (const TerminalLayer& layer : layers) {
    // The id is enough here, because a kept layer already matched on its view. It also skips a
    // second entry with the same id.
    const bool known =
        std::any_of(kept.begin(), kept.end(), [&](const Layer& k) { return k.id == layer.id; });
    if (known || !layer.view) continue;
    stack_->addWidget(layer.view);
    kept.push_back({layer.id, layer.view});
  }
  layers_ = std::move(kept);
  fitHiddenLayers();
}

void ContentAreaView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitHiddenLayers();
}

// A terminal draws its first screen, and tells its peer its size, at the size its view
// has then; a tab that starts hidden (restored, or opened behind another) must already
// have the area's size. Qt holds a hidden widget's resize event back until it is shown,
// so the event is delivered here and now.
void ContentAreaView::fitHiddenLayers() {
  if (!stack_->isVisible()) return;  // not laid out yet: its size is no real one
  // The size comes from the stack, since that is the space its pages get.
  const QSize area = stack_->contentsRect().size();
  if (area.isEmpty()) return;
  for (const Layer& layer : layers_) {
    QWidget* view = layer.view;
    // The stack sizes its current page itself, and a view that already has the right size must not
    // be told again.
    if (!view || view == stack_->currentWidget() || view->size() == area) continue;
    // Read before the resize, because the event reports both the old and the new size.
    const QSize old = view->size();
    view->resize(area);
    QResizeEvent resized(area, old);
    QCoreApplication::sendEvent(view, &resized);
  }
}

void ContentAreaView::showContent(PaneContent content, const std::optional<QUuid>& activeTerminal,
                                  bool noVaults) {
  // Updated whatever the content is, so the sentence is already right when the empty state next
  // appears.
  empty_->setNoVaults(noVaults);
  switch (content) {
    case PaneContent::terminals: {
      // The blank page stays if no terminal is active or the active one has no layer here.
      QWidget* shown = blank_;
      for (const Layer& layer : layers_) {
        if (activeTerminal && layer.id == *activeTerminal && layer.view) shown = layer.view;
      }
      stack_->setCurrentWidget(shown);
      return;
    }
    case PaneContent::emptyState:
      stack_->setCurrentWidget(empty_);
      return;
    case PaneContent::fileTab:
      if (fileTabView_) {
        stack_->setCurrentWidget(fileTabView_);
        return;
      }
      // Without a file tab view, the content is treated like the other panes: a view set for it
      // with setPaneView, or else the title "SFTP".
      [[fallthrough]];
    default:
      if (const auto view = paneViews_.find(content); view != paneViews_.end()) {
        stack_->setCurrentWidget(view->second);
        return;
      }
      pane_->setText(paneTitle(content));
      stack_->setCurrentWidget(pane_);
      return;
  }
}

void ContentAreaView::setPaneView(PaneContent content, QWidget* view) {
  // The stack becomes the parent, so unlike a terminal view this one is deleted with the area.
  view->setParent(stack_);
  stack_->addWidget(view);
  paneViews_[content] = view;
}

void ContentAreaView::setFileTabView(QWidget* view) {
  fileTabView_ = view;
  // Null is allowed and makes showContent fall back to the pane's view or title. A view already in
  // the stack is not added twice.
  if (view && stack_->indexOf(view) < 0) stack_->addWidget(view);
}

QWidget* ContentAreaView::shownWidget() const { return stack_->currentWidget(); }

// The empty state is left out because it follows the theme through its own connection.
void ContentAreaView::applyTheme() {
  const corvanthel::shell::Palette& p = theme_.palette();
  fillBackground(this, p.terminalBackground);
  fillBackground(blank_, p.terminalBackground);
  fillBackground(pane_, p.terminalBackground);
  corvanthel::shell::setTextColor(pane_, p.textMuted);
}

}  // namespace corvanthel::tabs
