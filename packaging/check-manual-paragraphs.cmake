# help2man starts a new paragraph (.IP) wherever a line of --help is not indented
# as the text of the entry it goes on with: every description must stay the one
# paragraph (.TP) of its command or option, never broken off in mid-sentence.
file(READ ${PAGE} page)
if(page MATCHES "\n\\.IP")
    message(FATAL_ERROR "${PAGE} breaks a description of --help into paragraphs")
endif()
