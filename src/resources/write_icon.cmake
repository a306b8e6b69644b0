# Writes the program icon as resource source: a 16x16 and a 32x32 image
# (32-bit colour with alpha, plus the transparency mask older systems use)
# drawn from the picture below, and the icon group that lists them. The
# resource compiler takes them as raw data, so no binary file is kept.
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
# Colours as blue, green, red (the order of the image bytes).
set(COLOUR_k 40 40 40)
set(COLOUR_w 255 255 255)
set(COLOUR_b 170 140 120)
set(COLOUR_l 90 200 140)
set(COLOUR_g 50 150 60)
set(COLOUR_G 30 90 30)

set(ICON_GROUP_ID 128)
set(SOURCE_SIZE 16)

function(hex_word value out_var)
  math(EXPR word "${value}" OUTPUT_FORMAT HEXADECIMAL)
  set(${out_var} "${word}" PARENT_SCOPE)
endfunction()

# The image resource: header, colour rows bottom-up, then the mask rows.
function(icon_image size out_var)
  math(EXPR scale "${size} / ${SOURCE_SIZE}")
  math(EXPR mask_row_bytes "((${size} + 31) / 32) * 4")
  math(EXPR colour_bytes "${size} * ${size} * 4")
  math(EXPR mask_bytes "${mask_row_bytes} * ${size}")
  math(EXPR image_bytes "${colour_bytes} + ${mask_bytes}")
  math(EXPR double_height "${size} * 2")
  # BITMAPINFOHEADER: the height counts colour and mask rows together.
  set(words 40 0 ${size} 0 ${double_height} 0 1 32 0 0 ${image_bytes} 0 0 0 0 0 0 0 0 0)
  set(colour_words "")
  set(mask_words "")
  math(EXPR last "${size} - 1")
  foreach(row RANGE ${last} 0 -1)
    math(EXPR source_row "${row} / ${scale}")
    list(GET PICTURE ${source_row} line)
    set(mask_bits 0)
    set(mask_row "")
    foreach(column RANGE 0 ${last})
      math(EXPR source_column "${column} / ${scale}")
      string(SUBSTRING "${line}" ${source_column} 1 letter)
      if(letter STREQUAL ".")
        list(APPEND colour_words 0 0)
        math(EXPR mask_bits "(${mask_bits} << 1) | 1")
      else()
        if(NOT DEFINED COLOUR_${letter})
          message(FATAL_ERROR "write_icon.cmake: no colour for '${letter}'")
        endif()
        list(GET COLOUR_${letter} 0 blue)
        list(GET COLOUR_${letter} 1 green)
        list(GET COLOUR_${letter} 2 red)
        math(EXPR low "${blue} | (${green} << 8)")
        math(EXPR high "${red} | (255 << 8)")
        list(APPEND colour_words ${low} ${high})
        math(EXPR mask_bits "${mask_bits} << 1")
      endif()
      math(EXPR filled "(${column} + 1) % 8")
      if(filled EQUAL 0)
        list(APPEND mask_row ${mask_bits})
        set(mask_bits 0)
      endif()
    endforeach()
    list(LENGTH mask_row row_bytes)
    while(row_bytes LESS mask_row_bytes)
      list(APPEND mask_row 0)
      math(EXPR row_bytes "${row_bytes} + 1")
    endwhile()
    # Two mask bytes to a word, the first in the low half.
    math(EXPR pairs "${mask_row_bytes} / 2 - 1")
    foreach(pair RANGE 0 ${pairs})
      math(EXPR first "${pair} * 2")
      math(EXPR second "${first} + 1")
      list(GET mask_row ${first} byte0)
      list(GET mask_row ${second} byte1)
      math(EXPR word "${byte0} | (${byte1} << 8)")
      list(APPEND mask_words ${word})
    endforeach()
  endforeach()
  list(APPEND words ${colour_words} ${mask_words})
  math(EXPR total_bytes "40 + ${image_bytes}")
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
  list(APPEND group_words ${width_height} 0 1 32 ${size_low} ${size_high} ${image_id})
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
