# Lists every file Vite produced in one GResource bundle under /com/parimonde/desktop/web,
# each compressed. Run with -DDIST=<folder> -DOUT=<xml file>.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n")
string(APPEND xml "  <gresource prefix=\"/com/parimonde/desktop/web\">\n")
foreach(f ${files})
  string(REPLACE "&" "&amp;" f "${f}")
  string(REPLACE "<" "&lt;" f "${f}")
  string(REPLACE ">" "&gt;" f "${f}")
  string(APPEND xml "    <file compressed=\"true\">${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUT} "${xml}")
