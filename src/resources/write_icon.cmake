# Writes the program icon as resource source: a 16x16 and a 32x32 image
# (16 colours from a palette, plus the transparency mask) drawn from the
# picture below, and the icon group that lists them. The resource compiler
# takes them as raw data, so no binary file is kept. The picture has fewer
# than 16 colours and every pixel is either opaque or transparent, so a
# palette image shows exactly what 32-bit colour with alpha would, in a fifth
# of the bytes every installer carries.
#   cmake -DOUTPUT=icon.rc -P write_icon.cmake
cmake_minimum_required(VERSION 3.20)

if(NOT OUTPUT)
  message(FATAL_ERROR "write_icon.cmake needs -DOUTPUT=...")
endif()

# A page with lines of text and a vine leaf. One letter a pixel, top row
# first; "." is transparent.
set(PICTURE
  "................"
  "..kkkkkkkkk....."
  "..kwwwwwwwkk...."
  "..kwwwwwwwkwk..."
  "..kwbbbbbwkkkk.."
  "..kwwwwwwwwwwk.."
  "..kwbbbbbbbbwk.."
  "..kwwwwwwwwwwk.."
  "..kwbbbbbbwwwk.."
  "..kwwwwwwwwlgg.."
  "..kwbbbbbwlggGg."
  "..kwwwwwwlggGgg."
  "..kwwwwwwlgGggg."
  "..kwwwwwwgGggg.."
  "..kkkkkkGgggg..."
  ".......G........")
# Colours as blue, green, red (the order of the palette bytes). Palette entry
# 0 is black, drawn under the transparent pixels; the letters follow in this
# order from entry 1.
set(LETTERS k w b l g G)
set(COLOUR_k 40 40 40)
set(COLOUR_w 255 255 255)
set(COLOUR_b 170 140 120)
set(COLOUR_l 90 200 140)
set(COLOUR_g 50 150 60)
set(COLOUR_G 30 90 30)

set(ICON_GROUP_ID 128)
set(SOURCE_SIZE 16)
set(BITS_PER_PIXEL 4)
set(PALETTE_ENTRIES 16)

function(hex_word value out_var)
  math(EXPR word "${value}" OUTPUT_FORMAT HEXADECIMAL)
  set(${out_var} "${word}" PARENT_SCOPE)
endfunction()

# The palette as words: each entry blue and green, then red and a zero.
function(palette_words out_var)
  set(words 0 0)
  set(entries 1)
  foreach(letter IN LISTS LETTERS)
    list(GET COLOUR_${letter} 0 blue)
    list(GET COLOUR_${letter} 1 green)
    list(GET COLOUR_${letter} 2 red)
    math(EXPR low "${blue} | (${green} << 8)")
    list(APPEND words ${low} ${red})
    math(EXPR entries "${entries} + 1")
  endforeach()
  if(entries GREATER PALETTE_ENTRIES)
    message(FATAL_ERROR "write_icon.cmake: more than ${PALETTE_ENTRIES} colours")
  endif()
  while(entries LESS PALETTE_ENTRIES)
    list(APPEND words 0 0)
    math(EXPR entries "${entries} + 1")
  endwhile()
  set(${out_var} "${words}" PARENT_SCOPE)
endfunction()

# Appends the bytes of ROW_BYTES_VAR to WORDS_VAR, two to a word, the first
# in the low half.
macro(append_byte_words words_var row_bytes_var)
  list(LENGTH ${row_bytes_var} byte_count)
  math(EXPR pairs "${byte_count} / 2 - 1")
  foreach(pair RANGE 0 ${pairs})
    math(EXPR first "${pair} * 2")
    math(EXPR second "${first} + 1")
    list(GET ${row_bytes_var} ${first} byte0)
    list(GET ${row_bytes_var} ${second} byte1)
    math(EXPR word "${byte0} | (${byte1} << 8)")
    list(APPEND ${words_var} ${word})
  endforeach()
endmacro()

# The image resource: header, palette, colour rows bottom-up (two pixels a
# byte, the left one in the high half), then the mask rows.
function(icon_image size out_var)
  math(EXPR scale "${size} / ${SOURCE_SIZE}")
  math(EXPR colour_row_bytes "((${size} * ${BITS_PER_PIXEL} + 31) / 32) * 4")
  math(EXPR mask_row_bytes "((${size} + 31) / 32) * 4")
  math(EXPR colour_bytes "${colour_row_bytes} * ${size}")
  math(EXPR mask_bytes "${mask_row_bytes} * ${size}")
  math(EXPR image_bytes "${colour_bytes} + ${mask_bytes}")
  math(EXPR double_height "${size} * 2")
  # BITMAPINFOHEADER: the height counts colour and mask rows together.
  set(words 40 0 ${size} 0 ${double_height} 0 1 ${BITS_PER_PIXEL} 0 0 ${image_bytes} 0 0 0 0 0 0 0 0 0)
  palette_words(palette)
  list(APPEND words ${palette})
  set(colour_words "")
  set(mask_words "")
  math(EXPR last "${size} - 1")
  foreach(row RANGE ${last} 0 -1)
    math(EXPR source_row "${row} / ${scale}")
    list(GET PICTURE ${source_row} line)
    set(mask_bits 0)
    set(mask_row "")
    set(colour_row "")
    set(pixel_pair 0)
    foreach(column RANGE 0 ${last})
      math(EXPR source_column "${column} / ${scale}")
      string(SUBSTRING "${line}" ${source_column} 1 letter)
      if(letter STREQUAL ".")
        set(index 0)
        math(EXPR mask_bits "(${mask_bits} << 1) | 1")
      else()
        list(FIND LETTERS "${letter}" position)
        if(position LESS 0)
          message(FATAL_ERROR "write_icon.cmake: no colour for '${letter}'")
        endif()
        math(EXPR index "${position} + 1")
        math(EXPR mask_bits "${mask_bits} << 1")
      endif()
      math(EXPR pixel_pair "(${pixel_pair} << 4) | ${index}")
      math(EXPR odd "${column} % 2")
      if(odd EQUAL 1)
        list(APPEND colour_row ${pixel_pair})
        set(pixel_pair 0)
      endif()
      math(EXPR filled "(${column} + 1) % 8")
      if(filled EQUAL 0)
        list(APPEND mask_row ${mask_bits})
        set(mask_bits 0)
      endif()
    endforeach()
    foreach(row_var colour_row mask_row)
      if(row_var STREQUAL "colour_row")
        set(wanted ${colour_row_bytes})
      else()
        set(wanted ${mask_row_bytes})
      endif()
      list(LENGTH ${row_var} row_bytes)
      while(row_bytes LESS wanted)
        list(APPEND ${row_var} 0)
        math(EXPR row_bytes "${row_bytes} + 1")
      endwhile()
    endforeach()
    append_byte_words(colour_words colour_row)
    append_byte_words(mask_words mask_row)
  endforeach()
  list(APPEND words ${colour_words} ${mask_words})
  math(EXPR total_bytes "40 + ${PALETTE_ENTRIES} * 4 + ${image_bytes}")
  set(${out_var} "${words}" PARENT_SCOPE)
  set(${out_var}_BYTES ${total_bytes} PARENT_SCOPE)
endfunction()

function(raw_resource name type words out_var)
  set(text "${name} ${type}\nBEGIN\n")
  set(column 0)
  set(line "   ")
  list(LENGTH words count)
  set(index 0)
  foreach(word IN LISTS words)
    hex_word(${word} hex)
    math(EXPR index "${index} + 1")
    if(index LESS count)
      string(APPEND line " ${hex},")
    else()
      string(APPEND line " ${hex}")
    endif()
    math(EXPR column "${column} + 1")
    if(column EQUAL 12)
      string(APPEND text "${line}\n")
      set(line "   ")
      set(column 0)
    endif()
  endforeach()
  if(column GREATER 0)
    string(APPEND text "${line}\n")
  endif()
  string(APPEND text "END\n")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

list(LENGTH PICTURE rows)
if(NOT rows EQUAL SOURCE_SIZE)
  message(FATAL_ERROR "write_icon.cmake: the picture must have ${SOURCE_SIZE} rows")
endif()

# RT_ICON is resource type 3, RT_GROUP_ICON type 14.
set(output_text "// Written by write_icon.cmake; do not edit.\n")
set(group_words 0 1 2)
set(image_id 1)
foreach(size 16 32)
  icon_image(${size} image)
  raw_resource(${image_id} 3 "${image}" text)
  string(APPEND output_text "${text}")
  # GRPICONDIRENTRY: width and height in one word, colour count and
  # reserved, planes, bits per pixel, the image's size in two words, its id.
  math(EXPR width_height "${size} | (${size} << 8)")
  math(EXPR size_low "${image_BYTES} & 65535")
  math(EXPR size_high "${image_BYTES} >> 16")
  list(APPEND group_words ${width_height} ${PALETTE_ENTRIES} 1 ${BITS_PER_PIXEL} ${size_low} ${size_high} ${image_id})
  math(EXPR image_id "${image_id} + 1")
endforeach()
raw_resource(${ICON_GROUP_ID} 14 "${group_words}" text)
string(APPEND output_text "${text}")

set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL output_text)
  file(WRITE "${OUTPUT}" "${output_text}")
endif()
