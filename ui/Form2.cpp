#include "ui/Form2.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>

#include <optional>
#include <string>

#include "core/Error.h"
#include "render/LoadSequence.h"
#include "render/ScenePainter.h"
#include "ui/ImageExport.h"
#include "ui/WindowFont.h"

#ifdef VANTREL_HAS_DRAG_INPUT
#include "ui/DragInput.h"
#endif

namespace vantrel {
namespace {

constexpr int kDesignClientWidth = 858;
constexpr int kDesignClientHeight = 512;
constexpr int kScrollBarMinimum = 0;
constexpr int kScrollBarDefaultMaximum = 100;
constexpr const char* kScrollRangeMessage = "Scrollbar property out of range";

void ConfigureScrollBar(QScrollBar& bar) {
  bar.setRange(kScrollBarMinimum, kScrollBarDefaultMaximum);
  bar.setValue(0);
  bar.setSingleStep(1);
  // Qt's page step is also the slider's page size; 1 keeps a page click moving
  // by one and the page nearly nothing, the closest Qt has to a zero page.
  bar.setPageStep(1);
  bar.setFocusPolicy(Qt::StrongFocus);
}

}  // namespace

TForm2::TForm2(TAppState& state, TAppPorts& ports, TErrorBoundary& boundary)
    : QWidget(nullptr),
      state_(state),
      ports_(ports),
      boundary_(boundary),
      button1_(new QPushButton(QStringLiteral("Save"), this)),
      paintBox1_(new TDrawingWidget(state.Surface, this)),
      scrollBar1_(new QScrollBar(Qt::Horizontal, this)),
      scrollBar2_(new QScrollBar(Qt::Vertical, this)),
      tracker_(TDragSink{
          [this](std::int32_t x, std::int32_t y, TDragState dragState) {
            RunViewHandler([&] { PaintBox1DragOver(Context(), x, y, dragState); });
          },
          [this](std::int32_t x, std::int32_t y) { RunViewHandler([&] { PaintBox1DragDrop(Context(), x, y); }); },
          [this](TMouseButton button, std::int32_t x, std::int32_t y) {
            RunViewHandler([&] { PaintBox1MouseUp(Context(), button, x, y); });
          }}) {
  setWindowTitle(QStringLiteral("Vantrel"));
  setFont(SansSerifFont(7));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  button1_->setFont(SansSerifFont(8));
  button1_->setAutoDefault(true);  // Enter presses it while it has the focus
  ConfigureScrollBar(*scrollBar1_);
  ConfigureScrollBar(*scrollBar2_);
  setTabOrder(button1_, scrollBar1_);
  setTabOrder(scrollBar1_, scrollBar2_);
  button1_->setFocus();

  connect(button1_, &QPushButton::clicked, this, [this] { boundary_.Run([this] { Button1Click(); }, this); });
  // valueChanged fires only when the position really changes.
  connect(scrollBar1_, &QScrollBar::valueChanged, this,
          [this](int position) { RunViewHandler([&] { ScrollBar1Change(Context(), position); }); });
  connect(scrollBar2_, &QScrollBar::valueChanged, this,
          [this](int position) { RunViewHandler([&] { ScrollBar2Change(Context(), position); }); });

#ifdef VANTREL_HAS_DRAG_INPUT
  dragInput_ = std::make_unique<TDragInput>(paintBox1_, tracker_);
#endif

  resize(kDesignClientWidth, kDesignClientHeight);
  LayOut();
}

// The drag input is a child of the drawing widget; release it before Qt deletes the children.
TForm2::~TForm2() { dragInput_.reset(); }

void TForm2::SetOuterWidth(int width) {
  outer_.Request(*this, QSize(width, TOuterSize::Of(*this).height()));
  LayOut();
}

void TForm2::SetOuterHeight(int height) {
  outer_.Request(*this, QSize(TOuterSize::Of(*this).width(), height));
  LayOut();
}

void TForm2::SetScrollMaximum(QScrollBar& bar, int maximum) {
  if (maximum < bar.minimum()) Fail(kScrollRangeMessage);
  bar.setMaximum(maximum);
}

void TForm2::ShowViewer() {
  if (shown_) {
    show();
    return;
  }
  // A window manager may tell the frame as soon as the native window exists;
  // the load then fits the view to the final client area.
  winId();
  outer_.Settle(*this);
  LayOut();
  CentreOnScreen(*this, TOuterSize::Of(*this));
  // The dialog and the load run before the window is on screen; a failure is
  // shown and the viewer comes up all the same.
  boundary_.Run([this] { FormShow(); });
  shown_ = true;
  const int drawsBefore = resizeDraws_;
  show();
  // Qt reports the first size on show; should it not, draw once anyway.
  if (resizeDraws_ == drawsBefore) {
    ++resizeDraws_;
    RunViewHandler([this] { FormResize(); });
  }
}

void TForm2::BringToFront() {
  raise();
  activateWindow();
}

TViewSize TForm2::OuterSize() const {
  const QSize size = TOuterSize::Of(*this);
  return TViewSize{size.width(), size.height()};
}

TViewContext TForm2::Context() {
  return TViewContext{state_.Viewer, state_.Interaction, OuterSize(),
                      TSceneTarget::FrontToBack(state_.Surface, state_.Parallel)};
}

void TForm2::Button1Click() {
  const QScreen* shownOn = screen();
  TSaveView view{state_.Surface,
                 width() - 10,
                 height() - 29,
                 BitmapDepthForScreen(shownOn != nullptr ? shownOn->depth() : 32),
                 [this](bool visible) {
                   scrollBar1_->setVisible(visible);
                   scrollBar2_->setVisible(visible);
                 },
                 [this] { ClearDrawing(); },
                 this};
  SaveImage(state_.Export, view, ports_.SaveDialog);
}

void TForm2::FormShow() {
  if (std::optional<std::string> path = ports_.OpenDialog.Choose(nullptr)) {
    state_.Viewer.Reader.XyzFileName = std::move(*path);
  }
  LoadXyzFile(state_.Viewer, OuterSize(), TSceneTarget::FrontToBack(state_.Surface, state_.Parallel));
}

void TForm2::FormResize() {
  state_.Surface.Clear();
  RenderScene(SceneOf(state_.Viewer), OuterSize(), state_.Viewer.Projection, state_.Viewer.Shade,
              TSceneTarget::FrontToBack(state_.Surface, state_.Parallel));
}

void TForm2::FormClose() { ports_.Terminate(); }

void TForm2::LayOut() {
  const int w = width();
  const int h = height();
  paintBox1_->setGeometry(0, 0, w - 10, h - 29);
  scrollBar1_->setGeometry(0, h - 29, w, 10);
  scrollBar2_->setGeometry(w - 10, 0, 10, h - 29);
  button1_->setGeometry(0, h - 19, w, 18);
  if (state_.Surface.SurfaceWidth() != paintBox1_->width() || state_.Surface.SurfaceHeight() != paintBox1_->height()) {
    state_.Surface.Resize(paintBox1_->width(), paintBox1_->height());
  }
}

void TForm2::ClearDrawing() {
  state_.Surface.Clear();
  paintBox1_->update();
}

template <class F>
void TForm2::RunViewHandler(F&& handler) {
  boundary_.Run(std::forward<F>(handler), this);
  // Whatever was drawn before a failure stays and is shown.
  paintBox1_->update();
}

void TForm2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  if (shown_) {
    ++resizeDraws_;
    RunViewHandler([this] { FormResize(); });
  }
  outer_.Settle(*this);
}

void TForm2::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  outer_.Settle(*this);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  outer_.Settle(*this);
}

void TForm2::closeEvent(QCloseEvent* event) {
  event->accept();
  boundary_.Run([this] { FormClose(); }, this);
}

void TForm2::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) state_.Viewer.Format.Reload();
  // Coming back from the task bar counts as a new size: the picture is drawn again.
  if (event->type() == QEvent::WindowStateChange && shown_ &&
      (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && !isMinimized()) {
    RunViewHandler([this] { FormResize(); });
  }
}

}  // namespace vantrel
