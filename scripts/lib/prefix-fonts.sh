# Sourced by the Wine rigs. Wine draws the caption buttons of every window it frames with the
# glyphs of its Marlett font. Debian's fonts-wine puts Wine's own fonts in /usr/share/wine/fonts,
# but Debian's Wine never reads that folder (a traced start touches only the prefix's
# windows\Fonts and fontconfig's folders), so without this the title bar shows the letters
# "0 1 r" in place of the buttons. Copying them into the prefix's Fonts folder makes Wine load
# them at its next start; it is done whenever one is missing, so older prefixes get them too.
#
#   install_prefix_fonts PREFIX FONT_FOLDER

install_prefix_fonts() {
  local prefix=$1 from=$2 fonts f
  fonts=$prefix/drive_c/windows/Fonts
  [ -d "$fonts" ] || return 0
  for f in "$from"/*.ttf; do
    [ -f "$f" ] || { echo "the Wine fonts are missing in $from (fonts-wine)" >&2; return 1; }
    [ -f "$fonts/${f##*/}" ] || cp "$f" "$fonts/" || return 1
  done
}
