# fish completion for kelmar
complete -c kelmar -l size -x -a '640x480 800x600 1024x768 1280x1024' -d 'Window size WxH'
complete -c kelmar -l fullscreen -d 'Start in full screen'
complete -c kelmar -l background -x -d 'Background colour RRGGBB'
complete -c kelmar -s v -l verbose -d 'Show the debug trace'
complete -c kelmar -s h -l help -d 'Show the help and exit'
complete -c kelmar -l version -d 'Show the version and exit'
