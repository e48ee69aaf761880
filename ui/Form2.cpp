#include "ui/Form2.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>

#include <optional>
#include <string>

#include "core/Error.h"
#include "render/LoadSequence.h"
#include "ui/DragInput.h"
#include "ui/ScrollBar.h"
#include "ui/WindowFont.h"
#include "view/Defaults.h"
#include "view/ImageExport.h"
#include "view/ViewInteraction.h"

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
      paintBox1_(new TDrawingWidget(state.Surface, state.Counters, this)),
      scrollBar1_(new TScrollBar(Qt::Horizontal, this)),
      scrollBar2_(new TScrollBar(Qt::Vertical, this)),
      redraw_([this] { RedrawScene(state_.Viewer, OuterSize(), Target()); }),
      // The drag input runs each input inside the error boundary, so an
      // error skips the rest of that input's events.
      tracker_(TDragSink{
          [this](std::int32_t x, std::int32_t y, TDragState dragState) {
            TViewer& viewer = state_.Viewer;
            PaintBox1DragOver(viewer.ModelMatrix, viewer.DragMatrix, state_.Interaction, viewer.Zoom.ZoomRatio,
                              OuterSize(), x, y, dragState, redraw_);
          },
          [this](std::int32_t x, std::int32_t y) {
            TViewer& viewer = state_.Viewer;
            PaintBox1DragDrop(viewer.Zoom, state_.Interaction, viewer.Settings.ZoomStep, x, y, redraw_);
          },
          [this](TMouseButton button, std::int32_t x, std::int32_t y) {
            TViewer& viewer = state_.Viewer;
            PaintBox1MouseUp(viewer.Zoom, state_.Interaction, viewer.Settings.ZoomStep, button, x, y, redraw_);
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
  connect(scrollBar1_, &QScrollBar::valueChanged, this, [this](int position) {
    RunViewHandler([&] { ScrollBar1Change(state_.Viewer.ModelMatrix, state_.Interaction, position, redraw_); });
  });
  connect(scrollBar2_, &QScrollBar::valueChanged, this, [this](int position) {
    RunViewHandler([&] { ScrollBar2Change(state_.Viewer.ModelMatrix, state_.Interaction, position, redraw_); });
  });

  dragInput_ = std::make_unique<TDragInput>(paintBox1_, tracker_,
                                            [this](const std::function<void()>& input) { RunViewHandler(input); });

  resize(kDesignClientWidth, kDesignClientHeight);
  LayOut();
}

TForm2::~TForm2() = default;

void TForm2::SetOuterWidth(int width) {
  outer_.Request(*this, QSize(width, outer_.Of(*this).height()));
  LayOut();
}

void TForm2::SetOuterHeight(int height) {
  outer_.Request(*this, QSize(outer_.Of(*this).width(), height));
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
  // The frame is known before the load, which then fits the view to the
  // final client area and outer size.
  outer_.PrepareFirstShow(*this);
  LayOut();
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
  const QSize size = outer_.Of(*this);
  return TViewSize{size.width(), size.height()};
}

TSceneTarget TForm2::Target() { return TSceneTarget::FrontToBack(state_.Surface, state_.Parallel); }

void TForm2::Button1Click() {
  const QScreen* shownOn = screen();
  const TSaveView view{state_.Surface, DrawingSize(width(), height()),
                       BitmapDepthForScreen(shownOn != nullptr ? shownOn->depth() : 32),
                       [this](bool visible) {
                         scrollBar1_->setVisible(visible);
                         scrollBar2_->setVisible(visible);
                       },
                       [this] { ClearDrawing(); }};
  SaveImage(state_.Export, view,
            [this](const std::string& initialPath) { return ports_.SaveDialog.Choose(this, initialPath); });
}

void TForm2::FormShow() {
  if (std::optional<std::string> path = ports_.OpenDialog.Choose(nullptr)) {
    state_.Viewer.Reader.XyzFileName = std::move(*path);
  }
  LoadXyzFile(state_.Viewer, OuterSize(), Target(), state_.Parallel);
}

void TForm2::FormResize() { redraw_(); }

void TForm2::FormClose() { ports_.Terminate(); }

void TForm2::LayOut() {
  const int w = width();
  const TDrawingSize drawing = DrawingSize(w, height());
  // Client sizes are ints, so the drawing's are too.
  const int drawingWidth = static_cast<int>(drawing.Width);
  const int drawingHeight = static_cast<int>(drawing.Height);
  paintBox1_->setGeometry(0, 0, drawingWidth, drawingHeight);
  scrollBar1_->setGeometry(0, drawingHeight, w, kScrollBarThickness);
  scrollBar2_->setGeometry(drawingWidth, 0, kScrollBarThickness, drawingHeight);
  button1_->setGeometry(0, drawingHeight + kScrollBarThickness, w, kSaveButtonHeight);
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
  const TFrameCounters::TClock::time_point start = TFrameCounters::TClock::now();
  boundary_.Run(std::forward<F>(handler), this);
  state_.Counters.Redrawn(start, TFrameCounters::TClock::now());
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
