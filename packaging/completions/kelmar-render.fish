# fish completion for kelmar-render
complete -c kelmar-render -s s -l size -x -a '128 256 512 640x480 1024x768' -d 'Longest side N, or WxH'
complete -c kelmar-render -l yaw -x -d 'Turn about the vertical axis (degrees)'
complete -c kelmar-render -l pitch -x -d 'Look down from above (degrees)'
complete -c kelmar-render -l zoom -x -d 'Magnify by F'
complete -c kelmar-render -l background -x -a 'none 000033 000000 ffffff' -d 'Background colour RRGGBB, or none'
complete -c kelmar-render -l no-textures -d 'Diffuse colours only'
complete -c kelmar-render -l flat -d 'One colour per triangle'
complete -c kelmar-render -l no-bilinear -d 'Point-sampled textures'
complete -c kelmar-render -l cull -d 'Leave out back faces'
complete -c kelmar-render -s v -l verbose -d "Show the reader's trace"
complete -c kelmar-render -s h -l help -d 'Show the help and exit'
complete -c kelmar-render -l version -d 'Show the version and exit'
