#!/usr/bin/env bash
# The text extraction floor of bench/docs_compare.sh: each FILE's text parts through `unzip -p`
# (the XML of Word, Excel, PowerPoint and OpenDocument files) or `pdftotext`, to standard output.
for f in "$@"; do
  case "$f" in
    *.docx) unzip -p "$f" word/document.xml ;;
    *.xlsx) unzip -p "$f" xl/sharedStrings.xml 'xl/worksheets/*.xml' ;;
    *.pptx) unzip -p "$f" 'ppt/slides/*.xml' 'ppt/notesSlides/*.xml' 2>/dev/null ;;
    *.odt | *.ods | *.odp) unzip -p "$f" content.xml ;;
    *.pdf) pdftotext -q "$f" - ;;
  esac
done
