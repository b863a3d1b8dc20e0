# fish completion for kelmar-info
complete -c kelmar-info -l json -d 'One JSON object per file'
complete -c kelmar-info -l textures -d 'Only where each map comes from'
complete -c kelmar-info -s v -l verbose -d "Show the reader's trace"
complete -c kelmar-info -s h -l help -d 'Show the help and exit'
complete -c kelmar-info -l version -d 'Show the version and exit'
