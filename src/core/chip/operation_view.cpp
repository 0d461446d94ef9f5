/*
 * Builds a Yes/No question whose text is wrapped in the warning colour and whose callback is moved
 * into the returned request.
 */
#include "chip/operation_view.h"

#include "fun/function.h"

MessageRequest warningQuestion(const QString &title, const QString &text, std::function<void(bool yes)> callback)
{
    MessageRequest ask;
    ask.title = title;
    ask.mode = MessageMode::YesNo;
    ask.icon = MessageIcon::Question;
    ask.text = Function::getHtmlColorStr(text, COLOR_WARN);
    ask.callback = std::move(callback);
    return ask;
}
