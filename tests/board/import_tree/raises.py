print("raises runs")
raise ValueError("from raises")
