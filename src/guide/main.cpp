// vkr38xx-guide SOURCE.html OUT.pdf
//
// Lays out one user's guide (HTML with images beside it) on A4 pages with
// page numbers and writes it as PDF. The output is replaced only when the
// whole document was written.

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <cstdio>
#include <memory>
#include <utility>

// The toolkit's screen resolution, which print() lays out against.
Q_GUI_EXPORT int qt_defaultDpiX();
Q_GUI_EXPORT int qt_defaultDpiY();

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "vkr38xx-guide: %s\n", qPrintable(message));
    return 1;
}

bool holdsImage(const QTextBlock &block)
{
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
        if (fragment.fragment().charFormat().isImageFormat())
            return true;
    return false;
}

// Where a paragraph's first line is, after the layout moved it past a page end.
qreal firstLineTop(const QTextBlock &block)
{
    const QTextLayout *layout = block.layout();
    return layout->position().y() + (layout->lineCount() > 0 ? layout->lineAt(0).y() : 0);
}

// The pages print() makes: the document laid out on the device with 2 cm
// margins inside the page's paint area (as QTextDocument::print does).
std::unique_ptr<QTextDocument> pagedCopy(const QTextDocument &document, QPdfWriter &writer)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    copy->documentLayout()->setPaintDevice(&writer);
    QTextFrameFormat frame = copy->rootFrame()->frameFormat();
    const qreal horizontal = 2 / 2.54 * qt_defaultDpiX();
    const qreal vertical = 2 / 2.54 * qt_defaultDpiY();
    frame.setLeftMargin(horizontal);
    frame.setRightMargin(horizontal);
    frame.setTopMargin(vertical);
    frame.setBottomMargin(vertical);
    copy->rootFrame()->setFrameFormat(frame);
    copy->setPageSize(QSizeF(writer.width(), writer.height()));
    return copy;
}

bool preformatted(const QTextBlock &block) { return block.isValid() && block.blockFormat().nonBreakableLines(); }

// A block that must not be split or left alone at a page end: a paragraph
// holding an image (a figure with its caption), a run of preformatted lines
// (a command example, one block per line), a heading with the paragraph
// after it. Returns the vertical span that must lie on one page; empty for
// any other block.
std::pair<qreal, qreal> keptSpan(const QTextBlock &block, QAbstractTextDocumentLayout &layout)
{
    const QRectF rect = layout.blockBoundingRect(block);
    if (holdsImage(block))
        return {rect.top(), rect.bottom()};
    if (preformatted(block) && !preformatted(block.previous())) {
        QTextBlock last = block;
        while (preformatted(last.next()))
            last = last.next();
        return {rect.top(), layout.blockBoundingRect(last).bottom()};
    }
    if (block.blockFormat().headingLevel() > 0 && block.next().isValid()) {
        // The layout places a block only once it is asked for.
        layout.blockBoundingRect(block.next());
        return {rect.top(), firstLineTop(block.next()) + 1};
    }
    return {0, 0};
}

// Each kept block that a page end would split starts the next page.
void keepBlocksWhole(QTextDocument &document, QPdfWriter &writer)
{
    for (bool moved = true; moved;) {
        moved = false;
        const auto paged = pagedCopy(document, writer);
        const qreal page = paged->pageSize().height();
        const auto pageOf = [page](qreal y) { return int(y / page); };
        QTextBlock original = document.begin();
        for (QTextBlock block = paged->begin(); block.isValid() && !moved;
             block = block.next(), original = original.next()) {
            if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            const auto [top, bottom] = keptSpan(block, *paged->documentLayout());
            if (bottom > top && pageOf(top) != pageOf(bottom - 1)) {
                QTextBlockFormat format;
                format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
                QTextCursor(original).mergeBlockFormat(format);
                moved = true;
            }
        }
    }
}

}  // namespace

int main(int argc, char *argv[])
{
    // Fonts and images only: no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return fail(QStringLiteral("usage: vkr38xx-guide SOURCE.html OUT.pdf"));

    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(args[1], source.errorString()));
    QTextDocument document;
    // Images are named relative to the source.
    const QUrl url = QUrl::fromLocalFile(QFileInfo(args[1]).absoluteFilePath());
    document.setBaseUrl(url);
    document.setMetaInformation(QTextDocument::DocumentUrl, url.toString());
    document.setHtml(QString::fromUtf8(source.readAll()));
    const QString title = document.metaInformation(QTextDocument::DocumentTitle);

    QSaveFile out(args[2]);
    if (!out.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
    {
        QPdfWriter writer(&out);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("vkr38xx download tool"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        keepBlocksWhole(document, writer);
        // Paginates with its own 2 cm margins and numbers the pages.
        document.print(&writer);
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
    return 0;
}
