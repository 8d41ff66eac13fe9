请输入终端类型: \(3-手机 4-PC大宗 5-PC风管\)
请输入菜单JSON文件地址:
正在处理，请稍等……
Json解码失败，错误：(?:invalid character '.{1,6}' [^\n]+|unexpected EOF|json: cannot unmarshal [^\n]+)