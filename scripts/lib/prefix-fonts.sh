# Sourced by the Wine rigs. Wine draws the caption buttons of every window it frames with the
# glyphs of its Marlett font. Debian's fonts-wine puts it in /usr/share/wine/fonts, but Debian's
# Wine never reads that folder (a traced start touches only the prefix's windows\Fonts and
# fontconfig's folders), so without it the title bar shows the letters "0 1 r" in place of the
# buttons. Copying it into the prefix's Fonts folder makes Wine load it at its next start; it is
# done whenever it is missing, so older prefixes get it too. The program's own text keeps the
# fonts the tests were made with (Wine substitutes its own for Tahoma).
#
# Live comments are drawn in Microsoft YaHei where Windows has it, else in a font made for Chinese
# text, and emoji in a font that has them: the prefix gets Debian's WenQuanYi Micro Hei
# (fonts-wqy-microhei) and Symbola (fonts-symbola) the same way.
#
#   install_prefix_fonts PREFIX FONT_FOLDER

install_prefix_fonts() {
  local prefix=$1 from=$2 fonts f
  fonts=$prefix/drive_c/windows/Fonts
  [ -d "$fonts" ] || return 0
  [ -f "$from/marlett.ttf" ] || { echo "Wine's Marlett font is missing in $from (fonts-wine)" >&2; return 1; }
  [ -f "$fonts/marlett.ttf" ] || cp "$from/marlett.ttf" "$fonts/"
  for f in /usr/share/fonts/truetype/wqy/wqy-microhei.ttc /usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf; do
    [ -f "$f" ] || { echo "the font $f is missing (fonts-wqy-microhei, fonts-symbola)" >&2; return 1; }
    [ -f "$fonts/${f##*/}" ] || cp "$f" "$fonts/"
  done
}
