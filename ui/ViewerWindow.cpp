#include "ui/ViewerWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QScreen>

#include <optional>
#include <string>

#include "core/Error.h"
#include "ui/DragInput.h"
#include "ui/ScrollBar.h"
#include "ui/WindowFont.h"
#include "view/Defaults.h"
#include "view/ImageExport.h"
#include "view/LoadSequence.h"
#include "view/ViewInteraction.h"

namespace vantrel {
namespace {

constexpr int kDesignClientWidth = 858;
constexpr int kDesignClientHeight = 512;
constexpr int kScrollBarMinimum = 0;
constexpr int kScrollBarDefaultMaximum = 100;
constexpr const char* kScrollRangeMessage = "Scrollbar property out of range";
// The load runs before the window answers to anything, so a pipe whose writer
// sends nothing is given up after this long instead of freezing the window.
constexpr int kStreamPatienceMs = 5000;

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

TViewerWindow::TViewerWindow(TAppState& state, TAppPorts& ports, TErrorBoundary& boundary)
    : QWidget(nullptr),
      state_(state),
      ports_(ports),
      boundary_(boundary),
      saveButton_(new QPushButton(QStringLiteral("Save"), this)),
      drawing_(new TDrawingWidget(state.Surface, state.Counters, this)),
      horizontalBar_(new TScrollBar(Qt::Horizontal, this)),
      verticalBar_(new TScrollBar(Qt::Vertical, this)),
      redraw_([this] { RedrawScene(state_.Viewer, OuterSize(), Target()); }),
      // The drag input runs each input inside the error boundary, so an
      // error skips the rest of that input's events.
      tracker_(TDragSink{
          [this](std::int32_t x, std::int32_t y, TDragState dragState) {
            TViewer& viewer = state_.Viewer;
            TurnByDrag(viewer.ModelMatrix, viewer.DragMatrix, state_.Interaction, viewer.Zoom.ZoomRatio, OuterSize(),
                       x, y, dragState, redraw_);
          },
          [this](std::int32_t x, std::int32_t y) {
            TViewer& viewer = state_.Viewer;
            ZoomInByDrop(viewer.Zoom, state_.Interaction, viewer.Settings.ZoomStep, x, y, redraw_);
          },
          [this](TMouseButton button, std::int32_t x, std::int32_t y) {
            TViewer& viewer = state_.Viewer;
            ZoomOutByRelease(viewer.Zoom, state_.Interaction, viewer.Settings.ZoomStep, button, x, y, redraw_);
          }}) {
  setWindowTitle(QStringLiteral("Vantrel"));
  setFont(SansSerifFont(7));
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);

  saveButton_->setFont(SansSerifFont(8));
  saveButton_->setAutoDefault(true);  // Enter presses it while it has the focus
  ConfigureScrollBar(*horizontalBar_);
  ConfigureScrollBar(*verticalBar_);
  setTabOrder(saveButton_, horizontalBar_);
  setTabOrder(horizontalBar_, verticalBar_);
  saveButton_->setFocus();

  connect(saveButton_, &QPushButton::clicked, this, [this] { boundary_.Run([this] { SavePicture(); }, this); });
  // valueChanged fires only when the position really changes.
  connect(horizontalBar_, &QScrollBar::valueChanged, this, [this](int position) {
    RunViewHandler([&] { PanHorizontally(state_.Viewer.ModelMatrix, state_.Interaction, position, redraw_); });
  });
  connect(verticalBar_, &QScrollBar::valueChanged, this, [this](int position) {
    RunViewHandler([&] { PanVertically(state_.Viewer.ModelMatrix, state_.Interaction, position, redraw_); });
  });

  dragInput_ = std::make_unique<TDragInput>(drawing_, tracker_,
                                            [this](const std::function<void()>& input) { RunViewHandler(input); });

  resize(kDesignClientWidth, kDesignClientHeight);
  LayOut();
}

TViewerWindow::~TViewerWindow() = default;

void TViewerWindow::SetOuterWidth(int width) {
  outer_.Request(*this, QSize(width, outer_.Of(*this).height()));
  LayOut();
}

void TViewerWindow::SetOuterHeight(int height) {
  outer_.Request(*this, QSize(outer_.Of(*this).width(), height));
  LayOut();
}

void TViewerWindow::SetScrollMaximum(QScrollBar& bar, int maximum) {
  if (maximum < bar.minimum()) Fail(kScrollRangeMessage);
  bar.setMaximum(maximum);
}

void TViewerWindow::ShowViewer() {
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
  boundary_.Run([this] { OpenAndLoad(); });
  shown_ = true;
  const int drawsBefore = resizeDraws_;
  show();
  // Qt reports the first size on show; should it not, draw once anyway.
  if (resizeDraws_ == drawsBefore) {
    ++resizeDraws_;
    RunViewHandler([this] { RedrawAtNewSize(); });
  }
}

void TViewerWindow::BringToFront() {
  raise();
  activateWindow();
}

TViewSize TViewerWindow::OuterSize() const {
  const QSize size = outer_.Of(*this);
  return TViewSize{size.width(), size.height()};
}

TSceneTarget TViewerWindow::Target() { return TSceneTarget::FrontToBack(state_.Surface, state_.Parallel); }

void TViewerWindow::SavePicture() {
  const QScreen* shownOn = screen();
  const TSaveView view{state_.Surface, DrawingSize(width(), height()),
                       BitmapDepthForScreen(shownOn != nullptr ? shownOn->depth() : 32),
                       [this](bool visible) {
                         horizontalBar_->setVisible(visible);
                         verticalBar_->setVisible(visible);
                       },
                       [this] { ClearDrawing(); }};
  SaveImage(state_.Export, view,
            [this](const std::string& initialPath) { return ports_.SaveDialog.Choose(this, initialPath); });
}

void TViewerWindow::OpenAndLoad() {
  if (std::optional<std::string> path = ports_.OpenDialog.Choose(nullptr)) {
    state_.Viewer.Reader.XyzFileName = std::move(*path);
  }
  state_.Viewer.Reader.StreamPatienceMs = kStreamPatienceMs;
  LoadXyzFile(state_.Viewer, OuterSize(), Target(), state_.Parallel);
}

void TViewerWindow::RedrawAtNewSize() { redraw_(); }

void TViewerWindow::EndProgram() { ports_.Terminate(); }

void TViewerWindow::LayOut() {
  const int w = width();
  const TDrawingSize drawing = DrawingSize(w, height());
  // Client sizes are ints, so the drawing's are too.
  const int drawingWidth = static_cast<int>(drawing.Width);
  const int drawingHeight = static_cast<int>(drawing.Height);
  drawing_->setGeometry(0, 0, drawingWidth, drawingHeight);
  horizontalBar_->setGeometry(0, drawingHeight, w, kScrollBarThickness);
  verticalBar_->setGeometry(drawingWidth, 0, kScrollBarThickness, drawingHeight);
  saveButton_->setGeometry(0, drawingHeight + kScrollBarThickness, w, kSaveButtonHeight);
  if (state_.Surface.SurfaceWidth() != drawing_->width() || state_.Surface.SurfaceHeight() != drawing_->height()) {
    state_.Surface.Resize(drawing_->width(), drawing_->height());
  }
}

void TViewerWindow::ClearDrawing() {
  state_.Surface.Clear();
  drawing_->update();
}

template <class F>
void TViewerWindow::RunViewHandler(F&& handler) {
  const TFrameCounters::TClock::time_point start = TFrameCounters::TClock::now();
  boundary_.Run(std::forward<F>(handler), this);
  state_.Counters.Redrawn(start, TFrameCounters::TClock::now());
  // Whatever was drawn before a failure stays and is shown.
  drawing_->update();
}

void TViewerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  if (shown_) {
    ++resizeDraws_;
    RunViewHandler([this] { RedrawAtNewSize(); });
  }
  outer_.Settle(*this);
}

void TViewerWindow::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  outer_.Settle(*this);
}

void TViewerWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  outer_.Settle(*this);
}

void TViewerWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  boundary_.Run([this] { EndProgram(); }, this);
}

void TViewerWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange) state_.Viewer.Format.Reload();
  // Coming back from the task bar counts as a new size: the picture is drawn again.
  if (event->type() == QEvent::WindowStateChange && shown_ &&
      (static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized) && !isMinimized()) {
    RunViewHandler([this] { RedrawAtNewSize(); });
  }
}

}  // namespace vantrel
