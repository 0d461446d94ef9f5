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

// A paragraph holding an image (a figure with its caption) that a page end
// would split, or a heading that would end a page, starts the next page.
void keepFiguresWhole(QTextDocument &document, QPdfWriter &writer)
{
    for (bool moved = true; moved;) {
        moved = false;
        const auto paged = pagedCopy(document, writer);
        const qreal page = paged->pageSize().height();
        QTextBlock original = document.begin();
        for (QTextBlock block = paged->begin(); block.isValid() && !moved;
             block = block.next(), original = original.next()) {
            if (block.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
                continue;
            const auto pageOf = [&](qreal y) { return int(y / page); };
            const QRectF rect = paged->documentLayout()->blockBoundingRect(block);
            const bool split_figure = holdsImage(block) && pageOf(rect.top()) != pageOf(rect.bottom() - 1);
            // A heading stays with the paragraph after it.
            const bool lone_heading =
                block.blockFormat().headingLevel() > 0 && block.next().isValid()
                && pageOf(rect.top()) != pageOf(firstLineTop(block.next()));
            if (split_figure || lone_heading) {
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
        keepFiguresWhole(document, writer);
        // Paginates with its own 2 cm margins and numbers the pages.
        document.print(&writer);
    }
    if (!out.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(args[2], out.errorString()));
    return 0;
}
