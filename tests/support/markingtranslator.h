#pragma once

#include <QCoreApplication>
#include <QTranslator>

// A translation installed while it lives, for one text in one context: the text comes back in brackets, so a
// test sees whether a text shown was looked up after the translation came.
class MarkingTranslator : public QTranslator
{
public:
    MarkingTranslator(const char *context, const QString &sourceText)
        : context(context), sourceText(sourceText)
    {
        QCoreApplication::installTranslator(this);
    }
    ~MarkingTranslator() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char *lookedUpContext, const char *text, const char *, int) const override
    {
        if (qstrcmp(lookedUpContext, context) == 0 && QString::fromUtf8(text) == sourceText)
            return marked(sourceText);
        return QString();
    }
    bool isEmpty() const override { return false; }

    static QString marked(const QString &text) { return QLatin1Char('[') + text + QLatin1Char(']'); }

private:
    const char *context;
    QString sourceText;
};
